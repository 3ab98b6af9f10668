<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ahrs::ui::MainWindow</name>
    <message>
        <source>Choose the mode: Test or Calibration</source>
        <translation>Выбор  режимов Тестирование/Калибровка</translation>
    </message>
    <message>
        <source>Connect or disconnect the AHRS RAZOR</source>
        <translation>Подключить/Отключить AHRS RAZOR</translation>
    </message>
    <message>
        <source>Start or end the calibration</source>
        <translation>Начало/Конец калибровки</translation>
    </message>
    <message>
        <source>Load earlier results</source>
        <translation>Загрузить предыдущие результаты</translation>
    </message>
    <message>
        <source>Save the current results</source>
        <translation>Сохранить текущие результаты</translation>
    </message>
    <message>
        <source>Calibration report for &quot;RAZOR_AHRS.ino&quot;</source>
        <translation>Очет по калибровке для &quot;RAZOR_AHRS.ino&quot;</translation>
    </message>
    <message>
        <source>Center (the sensor&apos;s Y axis perpendicular to the screen)</source>
        <translation>Центрирование (Ось Y датчика перпендикулярна экрану)</translation>
    </message>
    <message>
        <source>Center on the Z axis</source>
        <translation>Центрирование по оси Z</translation>
    </message>
    <message>
        <source>Center on the Y axis</source>
        <translation>Центрирование по оси Y</translation>
    </message>
    <message>
        <source>Center on the X axis</source>
        <translation>Центрирование по оси X</translation>
    </message>
    <message>
        <source>Filter the input data</source>
        <translation>Фильтровать входные данные</translation>
    </message>
    <message>
        <source>Show the input data</source>
        <translation>Показывать входные данные</translation>
    </message>
    <message>
        <source>Show the Standard calibration&apos;s results</source>
        <translation>Показывать результаты Стандартной калибровки</translation>
    </message>
    <message>
        <source>Show the Extended calibration&apos;s results</source>
        <translation>Показывать результаты Расширенной калибровки</translation>
    </message>
    <message>
        <source>Show the Refined calibration&apos;s results</source>
        <translation>Показывать результаты Уточнённой калибровки</translation>
    </message>
    <message>
        <source>Directions covered: turn the sensor until the whole map is filled</source>
        <translation>Охваченные направления: поворачивайте датчик, пока не заполнится вся карта</translation>
    </message>
    <message>
        <source>User guide (F1) and About</source>
        <translation>Руководство пользователя (F1) и О программе</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::PortChooser</name>
    <message>
        <source>Where Connect looks for the board: all ports, one port, or a device typed in (e.g. /dev/serial/by-id/...)</source>
        <translation>Где Connect ищет плату: все порты, один порт или введённое устройство (например, /dev/serial/by-id/...)</translation>
    </message>
    <message>
        <source>Every serial port the system lists, the one that answered last first</source>
        <translation>Все последовательные порты системы, первым — ответивший в прошлый раз</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::ReportWindow</name>
    <message>
        <source>Copy the results to the clipboard for pasting into &quot;Razor_AHRS.ino&quot;</source>
        <translation>Скопировать результаты в буфер для вставки в &quot;Razor_AHRS.ino&quot;</translation>
    </message>
    <message>
        <source>Nothing to copy: these results give no lines for &quot;Razor_AHRS.ino&quot;</source>
        <translation>Копировать нечего: для &quot;Razor_AHRS.ino&quot; строк нет</translation>
    </message>
</context>
</TS>
