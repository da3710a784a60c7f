<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Linux wording for keys that name macOS things; a key with no entry is its own text. -->
<TS version="2.1" language="en">
<context>
    <name>Quorvel</name>
    <message>
        <source>On (SMAppService)</source>
        <translation>On (autostart)</translation>
    </message>
    <message>
        <source>On (LaunchAgent)</source>
        <translation>On (systemd user unit)</translation>
    </message>
    <message>
        <source>Needs approval in System Settings → General → Login Items</source>
        <translation>Needs approval in the system settings</translation>
    </message>
</context>
</TS>
