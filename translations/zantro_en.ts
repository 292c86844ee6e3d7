<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru">
<context>
    <name>Network</name>
    <message>
        <source>Джинс (066)</source>
        <extracomment>A network&apos;s name, its code kept in parentheses; a brand in Cyrillic, written as this language writes it.</extracomment>
        <translation>Jeans (066)</translation>
    </message>
    <message>
        <source>Киевстар (067)</source>
        <extracomment>A network&apos;s name, its code kept in parentheses; a brand in Cyrillic, written as this language writes it.</extracomment>
        <translation>Kyivstar (067)</translation>
    </message>
</context>
<context>
    <name>Notice</name>
    <message>
        <source>Слишком длинное сообщение!</source>
        <translation>Message too long.</translation>
    </message>
    <message>
        <source>Неверно набран номер!</source>
        <extracomment>The number is not seven characters long, or holds one that cannot be sent.</extracomment>
        <translation>Invalid number.</translation>
    </message>
    <message>
        <source>Не выбран оператор!</source>
        <extracomment>The operator box still shows its placeholder.</extracomment>
        <translation>No network selected.</translation>
    </message>
    <message>
        <source>Неверный оператор!</source>
        <extracomment>The operator box holds typed text that names none of the networks.</extracomment>
        <translation>Unknown network.</translation>
    </message>
    <message>
        <source>Недопустимые символы в сообщении!</source>
        <translation>Message contains characters that cannot be sent.</translation>
    </message>
    <message>
        <source>Сообщение отправлено!</source>
        <extracomment>The gateway took the message.</extracomment>
        <translation>Message sent.</translation>
    </message>
    <message>
        <source>Сообщение не отправлено!</source>
        <extracomment>The gateway certainly did not take the message; the text is given back to send again.</extracomment>
        <translation>Message not sent.</translation>
    </message>
    <message>
        <source>Неизвестно, отправлено ли сообщение!</source>
        <extracomment>The request went out but no whole answer came back: the message may or may not have been sent, and sending it again may deliver it twice. The translation must leave both open.</extracomment>
        <translation>The message may or may not have been sent.</translation>
    </message>
</context>
<context>
    <name>NumberPaste</name>
    <message>
        <source>Не вставлено: номер с кодом %1 не относится ни к одной сети из списка.</source>
        <translation>Not pasted: code %1 does not belong to any of the listed networks.</translation>
    </message>
    <message>
        <source>Не вставлено: это номер другой страны, а не одной из сетей списка.</source>
        <translation>Not pasted: this number belongs to another country, not to one of the listed networks.</translation>
    </message>
    <message>
        <source>Не вставлено: в поле номера помещается только семь знаков.</source>
        <translation>Not pasted: the number field takes only seven characters.</translation>
    </message>
    <message>
        <source>Не вставлено: в тексте есть знаки, которых поле номера не принимает.</source>
        <translation>Not pasted: the text holds characters that the number field does not take.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Оператор:</source>
        <extracomment>Bold 11 px sans; at most 68 px, to stop short of the operator box.</extracomment>
        <translation>Network:</translation>
    </message>
    <message>
        <source>Номер:</source>
        <extracomment>Bold 11 px sans; at most 68 px, to stop short of the number field. It ends in line with the operator box&apos;s label.</extracomment>
        <translation>Number:</translation>
    </message>
    <message>
        <source>Текст сообщения (A-Z):</source>
        <extracomment>Bold 11 px sans; at most 215 px. (A-Z) asks for Latin letters.</extracomment>
        <translation>Message (Latin letters):</translation>
    </message>
    <message>
        <source>Длина сообщения</source>
        <extracomment>What a screen reader calls the counter of the message&apos;s characters.</extracomment>
        <translation>Message length</translation>
    </message>
    <message>
        <source>Отправить</source>
        <extracomment>Bold 11 px sans, in a button 113 px wide.</extracomment>
        <translation>Send</translation>
    </message>
    <message>
        <source>&lt;Выберите оператора&gt;</source>
        <extracomment>What the operator box shows until a network is picked; the send command refuses it. It must show whole in the box: at most 120 px of the window&apos;s 11 px sans face.</extracomment>
        <translation>&lt;Choose a network&gt;</translation>
    </message>
</context>
</TS>
