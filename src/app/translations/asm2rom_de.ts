<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Box</name>
    <message>
        <source>%1: %2 It was left as it is.</source>
        <translation>%1: %2 Die Datei bleibt unverändert.</translation>
    </message>
    <message>
        <source>%1: %2 It was written to %3 as it is.</source>
        <translation>%1: %2 Sie wurde unverändert nach %3 geschrieben.</translation>
    </message>
    <message>
        <source>… and 1 more file.</source>
        <translation>… und 1 weitere Datei.</translation>
    </message>
    <message>
        <source>… and %1 more files.</source>
        <translation>… und %1 weitere Dateien.</translation>
    </message>
    <message>
        <source>Convert all of its rows?</source>
        <translation>Alle Zeilen der Tabelle umwandeln?</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ja</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>Ab&amp;brechen</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorieren</translation>
    </message>
</context>
<context>
    <name>Preview</name>
    <message>
        <source>%1 by %2 pixels, %3</source>
        <translation>%1 × %2 Pixel, %3</translation>
    </message>
    <message>
        <source>the %1 MiB a preview reads</source>
        <translation>die %1 MiB, die eine Vorschau liest</translation>
    </message>
    <message>
        <source>goes on past its eighth row: asks &quot;%1&quot;</source>
        <translation>geht über ihre achte Zeile hinaus: fragt „%1“</translation>
    </message>
    <message>
        <source>goes on past its eighth row and %1: asks &quot;%2&quot;</source>
        <translation>geht über ihre achte Zeile und %1 hinaus: fragt „%2“</translation>
    </message>
    <message>
        <source>converts</source>
        <translation>wird umgewandelt</translation>
    </message>
    <message>
        <source>already converted</source>
        <translation>bereits umgewandelt</translation>
    </message>
    <message>
        <source>longer than %1; converting it tells</source>
        <translation>länger als %1; erst das Umwandeln zeigt es</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Row %1 cannot be drawn: %2</source>
        <translation>Zeile %1 kann nicht gezeichnet werden: %2</translation>
    </message>
</context>
</TS>
