<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>Hotkey: Right ⌘</source>
        <translation>Hotkey: Right Super</translation>
    </message>
    <message>
        <source>Hotkey: Right ⌥</source>
        <translation>Hotkey: Right Alt</translation>
    </message>
    <message>
        <source>%@ also listens to Right ⌘ — switch to Right ⌥ Option</source>
        <translation>%@ also listens to Right Super — switch to Right Alt</translation>
    </message>
</context>
</TS>
