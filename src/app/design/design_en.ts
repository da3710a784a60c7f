<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>Right ⌘</source>
        <translation>Right Super</translation>
    </message>
    <message>
        <source>Right ⌥</source>
        <translation>Right Alt</translation>
    </message>
    <message>
        <source>hold Right ⌘</source>
        <translation>Right Super</translation>
    </message>
    <message>
        <source>hold Right ⌥</source>
        <translation>Right Alt</translation>
    </message>
    <message>
        <source>Quorvel is in the menu bar right after you log in.</source>
        <translation>Quorvel is in the panel right after you log in.</translation>
    </message>
    <message>
        <source>macOS has not allowed it yet.</source>
        <translation>The system has not allowed it yet.</translation>
    </message>
    <message>
        <source>Open Login Items</source>
        <translation>Open Autostart Settings</translation>
    </message>
</context>
</TS>
