<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>macOS is waiting for a password</source>
        <translation>The system is waiting for a password</translation>
    </message>
    <message>
        <source>macOS is waiting for a password — the text is in the Quorvel menu</source>
        <translation>The system is waiting for a password — the text is in the Quorvel menu</translation>
    </message>
    <message>
        <source>Typing blocked: the macOS password window</source>
        <translation>Typing blocked: a system password window</translation>
    </message>
    <message>
        <source>macOS is waiting for a password in a separate window. Enter the password or close the window. The dictated text is in the Quorvel menu.</source>
        <translation>The system is waiting for a password in a separate window. Enter the password or close the window. The dictated text is in the Quorvel menu.</translation>
    </message>
    <message>
        <source>An app turned on secure input — usually it is a password field. Find the open password field and click outside it. The dictated text is in the Quorvel menu.</source>
        <translation>An app is holding the keyboard — usually a password field or a password window. Click outside the field or close the window. The dictated text is in the Quorvel menu.</translation>
    </message>
    <message>
        <source>%@ has Secure Keyboard Entry on. Turn it off in the app's menu. The dictated text is in the Quorvel menu.</source>
        <translation>%@ has Secure Keyboard on. Turn it off in the app's menu. The dictated text is in the Quorvel menu.</translation>
    </message>
    <message>
        <source>macOS doesn't let apps type while a password field is open — that's how passwords are protected.</source>
        <translation>No app can type while a password window holds the keyboard — that's how passwords are protected.</translation>
    </message>
    <message>
        <source>Right now macOS is waiting for a password in a separate window.</source>
        <translation>Right now the system is waiting for a password in a separate window.</translation>
    </message>
    <message>
        <source>Right now secure input is held by %@.</source>
        <translation>Right now %@ holds the keyboard.</translation>
    </message>
    <message>
        <source>macOS doesn't say which app holds it.</source>
        <translation>The system doesn't say which app holds it.</translation>
    </message>
    <message>
        <source>In the %@ menu, turn off Secure Keyboard Entry.</source>
        <translation>In the %@ menu, turn off Secure Keyboard.</translation>
    </message>
    <message>
        <source>Find the open password field — in a browser, a password manager or a terminal — and click outside it.</source>
        <translation>Find the open password field — in a browser, a password manager or a terminal — and click outside it. An open menu holds the keyboard too: close it.</translation>
    </message>
    <message>
        <source>Check the microphone in the macOS settings</source>
        <translation>Check the microphone in the sound settings</translation>
    </message>
    <message>
        <source>Three dictations in a row had no sound. Switch to the built-in microphone: Quorvel Settings → Recording. Or choose another input: System Settings → Sound → Input.</source>
        <translation>Three dictations in a row had no sound. Switch to the built-in microphone: Quorvel Settings → Recording. Or choose another input in the sound settings.</translation>
    </message>
    <message>
        <source>Three dictations in a row had no sound. Check the input: System Settings → Sound → Input — the level should move while you speak.</source>
        <translation>Three dictations in a row had no sound. Check the input in the sound settings — the level should move while you speak.</translation>
    </message>
</context>
</TS>
