import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function App ()
{
    return <div>Quorvel MIDI \u2014 loading</div>;
}

createRoot (document.getElementById ("root")!).render (<StrictMode><App /></StrictMode>);
