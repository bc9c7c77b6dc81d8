// The browser view's helper program on Linux (X11) only. Windows uses JUCE's WebView2 view.
//
// A plug-in cannot run GTK 3 and WebKitGTK inside its host: the host may have GTK 2 loaded
// (Ardour does), and GTK 3 then refuses to start. So each view starts this program with
// exec, and it shows the page in a GtkPlug that the view embeds (XEmbed). It asks the view
// before every navigation, starts file drags for it (the pointer's press belongs to this
// process, so only this process can turn it into a drag), and ends when the view says so,
// when its command pipe closes or when its parent dies.
//
// Usage: QuorvelWebViewHelper PARENT_PID BACKGROUND [STDERR_FD]
// with the view's commands on descriptor 3 and the helper's messages on descriptor 4.
#include "QuorvelHelperProtocol.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
namespace protocol = QuorvelHelperProtocol;

struct Helper
{
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    std::string commands;
    std::map<long long, WebKitPolicyDecision*> decisions;
    long long nextDecision = 1;

    // The latest press or motion event while the left button is held on the page: what a
    // drag is started from. Cleared on release and once a drag has started.
    GdkEvent* heldPointer = nullptr;
    std::string dragUri;
};

Helper helper;

void send (const std::vector<std::string>& words)
{
    const auto line = protocol::encode (words);
    size_t written = 0;

    while (written < line.size())
    {
        const auto n = write (protocol::messagesOut, line.data() + written, line.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        // The view has gone: nothing is left to show the page for.
        if (n <= 0)
            std::_Exit (0);

        written += (size_t) n;
    }
}

void forgetPointer()
{
    if (helper.heldPointer != nullptr)
        gdk_event_free (helper.heldPointer);

    helper.heldPointer = nullptr;
}

void rememberPointer (const GdkEvent* event)
{
    forgetPointer();
    helper.heldPointer = gdk_event_copy (event);
}

//==============================================================================
gboolean onButton (GtkWidget*, GdkEventButton* event, gpointer)
{
    if (event->button == 1)
    {
        if (event->type == GDK_BUTTON_PRESS)
            rememberPointer (reinterpret_cast<GdkEvent*> (event));
        else if (event->type == GDK_BUTTON_RELEASE)
            forgetPointer();
    }

    return FALSE;
}

gboolean onMotion (GtkWidget*, GdkEventMotion* event, gpointer)
{
    if (helper.heldPointer != nullptr && (event->state & GDK_BUTTON1_MASK) != 0)
        rememberPointer (reinterpret_cast<GdkEvent*> (event));

    return FALSE;
}

// Starts the system's drag of one file from the press the page is holding; the page asks
// only while the left button is down, so without a held press no drag can start.
void startDrag (const std::string& id, const std::string& path)
{
    bool started = false;

    if (helper.heldPointer != nullptr)
    {
        if (auto* uri = g_filename_to_uri (path.c_str(), nullptr, nullptr))
        {
            helper.dragUri = uri;
            g_free (uri);

            auto* targets = gtk_target_list_new (nullptr, 0);
            gtk_target_list_add_uri_targets (targets, 0);
            started = gtk_drag_begin_with_coordinates (helper.plug, targets, GDK_ACTION_COPY, 1,
                                                       helper.heldPointer, -1, -1) != nullptr;
            gtk_target_list_unref (targets);
        }

        // One press starts one drag at most.
        forgetPointer();
    }

    send ({ "dragStarted", id, started ? "1" : "0" });
}

void onDragBegin (GtkWidget*, GdkDragContext* context, gpointer)
{
    gtk_drag_set_icon_name (context, "audio-x-generic", 0, 0);
}

void onDragDataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer)
{
    gchar* uris[] = { const_cast<gchar*> (helper.dragUri.c_str()), nullptr };
    gtk_selection_data_set_uris (data, uris);
}

//==============================================================================
// Every navigation, of the page or of any frame in it, waits for the view's answer.
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    const std::string address (uri != nullptr ? uri : "");

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // No second window is ever opened; the view may open the address elsewhere.
        webkit_policy_decision_ignore (decision);
        send ({ "newWindow", address });
        return TRUE;
    }

    const auto id = helper.nextDecision++;
    helper.decisions[id] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
    send ({ "navigate", std::to_string (id), address });
    return TRUE;
}

void decide (const std::string& id, bool allow)
{
    const auto found = helper.decisions.find (std::atoll (id.c_str()));

    if (found == helper.decisions.end())
        return;

    if (allow)
        webkit_policy_decision_use (found->second);
    else
        webkit_policy_decision_ignore (found->second);

    g_object_unref (found->second);
    helper.decisions.erase (found);
}

void handle (const std::vector<std::string>& message)
{
    const auto& verb = message[0];
    const auto word = [&] (size_t i) { return i < message.size() ? message[i] : std::string(); };

    if (verb == "load")
        webkit_web_view_load_uri (helper.view, word (1).c_str());
    else if (verb == "decide")
        decide (word (1), word (2) == "1");
    else if (verb == "drag")
        startDrag (word (1), word (2));
    else if (verb == "visible")
        word (1) == "1" ? gtk_widget_show (helper.plug) : gtk_widget_hide (helper.plug);
    else if (verb == "quit")
        gtk_main_quit();
}

gboolean onCommands (gint fd, GIOCondition, gpointer)
{
    char buffer[4096];
    const auto n = read (fd, buffer, sizeof (buffer));

    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    // End of file: the view (or the whole process that held it) has gone.
    if (n <= 0)
    {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }

    helper.commands.append (buffer, (size_t) n);

    for (const auto& message : protocol::takeMessages (helper.commands))
        if (! message.empty())
            handle (message);

    return G_SOURCE_CONTINUE;
}

//==============================================================================
void setBackground (GtkWidget* window, const char* colour)
{
    GdkRGBA rgba;

    if (! gdk_rgba_parse (&rgba, colour))
        return;

    webkit_web_view_set_background_color (helper.view, &rgba);

    auto* css = gtk_css_provider_new();
    const auto rule = std::string ("window { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data (css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider (gtk_widget_get_style_context (window), GTK_STYLE_PROVIDER (css),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (css);
}

// A plug whose embedder has gone closes itself: the view has been closed.
gboolean onDelete (GtkWidget*, GdkEvent*, gpointer)
{
    gtk_main_quit();
    return TRUE;
}

void buildView (const char* background)
{
    helper.plug = gtk_plug_new (0);

    // Nothing of the page is kept on disk: it gets its state from the plug-in.
    auto* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    helper.view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_context (context));
    g_object_unref (context);

    // Embedded in another toolkit's window, GPU compositing shows nothing on some systems.
    auto* settings = webkit_web_view_get_settings (helper.view);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);

    setBackground (helper.plug, background);

    g_signal_connect (helper.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (helper.view, "button-press-event", G_CALLBACK (onButton), nullptr);
    g_signal_connect (helper.view, "button-release-event", G_CALLBACK (onButton), nullptr);
    g_signal_connect (helper.view, "motion-notify-event", G_CALLBACK (onMotion), nullptr);
    g_signal_connect (helper.plug, "delete-event", G_CALLBACK (onDelete), nullptr);
    g_signal_connect (helper.plug, "drag-begin", G_CALLBACK (onDragBegin), nullptr);
    g_signal_connect (helper.plug, "drag-data-get", G_CALLBACK (onDragDataGet), nullptr);

    gtk_container_add (GTK_CONTAINER (helper.plug), GTK_WIDGET (helper.view));
    gtk_widget_show_all (helper.plug);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    // A crash or kill of the parent must not leave this process behind.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (getppid() != (pid_t) std::atoll (argv[1]))
        return 0;

    // Until here the dynamic loader's complaints (a missing library) went to the view; from
    // here on, GTK's and WebKit's go where the parent's own go.
    if (argc > 3)
    {
        const auto parentErrors = std::atoi (argv[3]);
        dup2 (parentErrors, STDERR_FILENO);
        close (parentErrors);
    }

    signal (SIGPIPE, SIG_IGN);

    // WebKit's own processes must not inherit the view's two channels: they would keep them
    // open after this process had gone, and the view would not hear that it has.
    for (const auto fd : { protocol::commandsIn, protocol::messagesOut })
        fcntl (fd, F_SETFD, fcntl (fd, F_GETFD) | FD_CLOEXEC);

    // The view is an X11 window, so the page must be one too, also in a Wayland session.
    gdk_set_allowed_backends ("x11");

    if (! gtk_init_check (nullptr, nullptr))
    {
        send ({ "failed", "no X display" });
        return 1;
    }

    buildView (argv[2]);
    g_unix_fd_add (protocol::commandsIn, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onCommands, nullptr);

    send ({ "ready", std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (helper.plug))) });
    gtk_main();

    forgetPointer();
    gtk_widget_destroy (helper.plug);
    return 0;
}
