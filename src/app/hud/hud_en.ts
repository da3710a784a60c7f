<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>Hands-free — press Right ⌘ to finish</source>
        <translation>Hands-free — press Right Super to finish</translation>
    </message>
    <message>
        <source>Hands-free — press Right ⌥ to finish</source>
        <translation>Hands-free — press Right Alt to finish</translation>
    </message>
</context>
</TS>
