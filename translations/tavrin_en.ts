<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CommandCount</name>
    <message numerus="yes">
        <source>%n commands</source>
        <translation>
            <numerusform>%n command</numerusform>
            <numerusform>%n commands</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message numerus="yes">
        <source>Wrong code. %n attempt(s) left: enter the code on the watch again.</source>
        <translation>
            <numerusform>Wrong code. %n attempt left: enter the code on the watch again.</numerusform>
            <numerusform>Wrong code. %n attempts left: enter the code on the watch again.</numerusform>
        </translation>
    </message>
</context>
</TS>
