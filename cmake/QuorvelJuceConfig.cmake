# The JUCE module settings of every binary built from our libraries: the two deliverables and
# every test and benchmark, which so run the same JUCE as the product. Included by the top
# CMakeLists.txt and by the processor's sanitized builds.
if(TARGET quorvel_juce_config)
  return()
endif()

# JUCE's own browser view is used on Windows only; on Linux a helper program of ours shows
# the page (JUCE 7's view runs GTK 3 inside the host, which GTK 2 hosts cannot take).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(QUORVEL_JUCE_BROWSER 0)
else()
  set(QUORVEL_JUCE_BROWSER 1)
endif()

add_library(quorvel_juce_config INTERFACE)
target_compile_definitions(quorvel_juce_config INTERFACE
  JUCE_WEB_BROWSER=${QUORVEL_JUCE_BROWSER}
  JUCE_USE_CURL=1
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  # Debian's JUCE ships no FLAC/Vorbis sources; we read no audio files.
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  # The processor has no parameters and takes no MIDI: no 2000 fake CC parameters.
  JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)
target_link_libraries(quorvel_juce_config INTERFACE
  juce::juce_recommended_config_flags
  juce::juce_recommended_warning_flags)

# On Linux JUCE's URL streams go through curl, and Debian's JUCE draws images with the system's
# codecs: what JUCE's own app and plug-in targets link, for every binary of ours.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_libraries(quorvel_juce_config INTERFACE
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# Test and benchmark programs that link the same layers share one compiled copy of them, JUCE
# modules included: each linking the INTERFACE layers would compile JUCE once more. The layers
# are linked PRIVATE, so their sources stay in the copy, and the copy hands on only their
# include directories and definitions (the way JUCE modules are put into a static library).
function(quorvel_add_compiled_layers name)
  add_library(${name} STATIC)
  target_link_libraries(${name} PRIVATE ${ARGN} PUBLIC quorvel_juce_config)
  target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
endfunction()
