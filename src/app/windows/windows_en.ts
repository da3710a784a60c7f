<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys of the settings and onboarding windows that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>%@ also listens to Right ⌘ Command — both apps would type the text.</source>
        <translation>%@ also listens to Right Super — both apps would type the text.</translation>
    </message>
    <message>
        <source>Switch to Right ⌥ Option</source>
        <translation>Switch to Right Alt</translation>
    </message>
    <message>
        <source>Quorvel works in the menu bar — the icon at the top right. This window opens from there or when you open Quorvel again.</source>
        <translation>Quorvel works from the system tray — its icon is in the panel. This window opens from there or when you start Quorvel again.</translation>
    </message>
    <message>
        <source>The Mac's built-in microphone</source>
        <translation>The built-in microphone</translation>
    </message>
    <message>
        <source>The Mac's built-in microphone — none found</source>
        <translation>The built-in microphone — none found</translation>
    </message>
    <message>
        <source>As set in macOS</source>
        <translation>As set in the system</translation>
    </message>
    <message>
        <source>This Mac has no built-in microphone — using the one set in macOS: %@</source>
        <translation>This computer has no built-in microphone — using the one set in the system: %@</translation>
    </message>
    <message>
        <source>The lid is closed, so the built-in microphone is off. Using the one set in macOS: %@</source>
        <translation>The lid is closed, so the built-in microphone is off. Using the one set in the system: %@</translation>
    </message>
    <message>
        <source>Recording starts a little sooner, but the orange dot in the menu bar stays on all the time. Sound is used only while recording.</source>
        <translation>Recording starts a little sooner, but the microphone stays open all the time. Sound is used only while recording.</translation>
    </message>
    <message>
        <source>Hold the key, speak, release — the text appears where the cursor is. Speech is recognised on this Mac with GigaAM v3; sound and text never leave this Mac.</source>
        <translation>Hold the key, speak, release — the text appears where the cursor is. Speech is recognised on this computer with GigaAM v3; sound and text never leave this computer.</translation>
    </message>
    <message>
        <source>Hold the key, speak, release — the text appears where the cursor is. Speech is recognised on this Mac with %@; sound and text never leave this Mac.</source>
        <translation>Hold the key, speak, release — the text appears where the cursor is. Speech is recognised on this computer with %@; sound and text never leave this computer.</translation>
    </message>
    <message>
        <source>%@ — on this Mac</source>
        <translation>%@ — on this computer</translation>
    </message>
    <message>
        <source>GigaAM v3 — on this Mac</source>
        <translation>GigaAM v3 — on this computer</translation>
    </message>
    <message>
        <source>Hold %@, speak, release — the text appears where the cursor is. Recognition runs on this Mac, without the internet.</source>
        <translation>Hold %@, speak, release — the text appears where the cursor is. Recognition runs on this computer, without the internet.</translation>
    </message>
    <message>
        <source>To type the dictated text in other apps. macOS calls it “controlling the computer” — Quorvel only types your text. System Settings will open: switch Quorvel on in the list and come back.</source>
        <translation>To type the dictated text in other apps. No setting grants it here: it needs an X11 (Xorg) session whose server offers XTEST and XInput 2.1.</translation>
    </message>
    <message>
        <source>Quorvel lives in the menu bar — the %@ icon at the top right. If you do not see it, open Quorvel again.</source>
        <translation>Quorvel lives in the system tray — the %@ icon in the panel. If you do not see it, start Quorvel again.</translation>
    </message>
</context>
</TS>
