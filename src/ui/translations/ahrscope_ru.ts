<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ahrs::ui::AboutBox</name>
    <message>
        <source>About ahrscope</source>
        <translation>О программе ahrscope</translation>
    </message>
    <message>
        <source>User guide</source>
        <translation>Руководство пользователя</translation>
    </message>
    <message>
        <source>&lt;h3&gt;ahrscope %1&lt;/h3&gt;&lt;p&gt;Tests an AHRS sensor board on a serial port and calibrates its magnetometer.&lt;/p&gt;&lt;p&gt;Licence: MIT&lt;br&gt;Copyright 2026 The ahrscope developers&lt;/p&gt;&lt;p&gt;Captures are saved in&lt;br&gt;%2&lt;/p&gt;</source>
        <translation>&lt;h3&gt;ahrscope %1&lt;/h3&gt;&lt;p&gt;Проверяет плату датчиков AHRS на последовательном порту и калибрует её магнитометр.&lt;/p&gt;&lt;p&gt;Лицензия: MIT&lt;br&gt;Copyright 2026 разработчики ahrscope&lt;/p&gt;&lt;p&gt;Записи сохраняются в папке&lt;br&gt;%2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Settings are kept in&lt;br&gt;%1&lt;/p&gt;</source>
        <translation>&lt;p&gt;Настройки хранятся в файле&lt;br&gt;%1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Press F1 for the user guide.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Руководство пользователя — по клавише F1.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The user guide was not found. It is installed with the package as %1; in the source tree it is README.md.</source>
        <translation>Руководство пользователя не найдено. Пакет устанавливает его как %1; в исходных текстах это README.md.</translation>
    </message>
    <message>
        <source>No program to show the user guide was found. It is the file %1.</source>
        <translation>Не найдена программа, чтобы показать руководство пользователя. Это файл %1.</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::BoardCheckWindow</name>
    <message>
        <source>Check the board</source>
        <translation>Проверка платы</translation>
    </message>
    <message>
        <source>the board now</source>
        <translation>плата сейчас</translation>
    </message>
    <message>
        <source>ahrscope&apos;s calibration</source>
        <translation>калибровка ahrscope</translation>
    </message>
    <message>
        <source>verdict</source>
        <translation>оценка</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Начать</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Press Start, then turn the board slowly through several attitudes for %1 s. When told, set it down and hold it still for %2 s.</source>
        <translation>Нажмите «Начать» и %1 с медленно поворачивайте плату в разные положения. По сигналу положите её и держите неподвижно %2 с.</translation>
    </message>
    <message>
        <source>Stream the board&apos;s raw and calibrated values side by side</source>
        <translation>Получать от платы исходные и откалиброванные значения одновременно</translation>
    </message>
    <message>
        <source>Asking the board for its calibration...</source>
        <translation>Запрос калибровки у платы...</translation>
    </message>
    <message>
        <source>Turn the board slowly through several attitudes... %1 s</source>
        <translation>Медленно поворачивайте плату в разные положения... %1 с</translation>
    </message>
    <message>
        <source>Now set the board down and hold it still... %1 s</source>
        <translation>Теперь положите плату и держите неподвижно... %1 с</translation>
    </message>
    <message>
        <source>%1 frames.</source>
        <translation>Кадров: %1.</translation>
    </message>
    <message>
        <source>good</source>
        <translation>хорошо</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>удовлетворительно</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>плохо</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::BoardConversationController</name>
    <message>
        <source>The calibration the board applies now, against ahrscope&apos;s</source>
        <translation>Калибровка, которую плата применяет сейчас, в сравнении с калибровкой ahrscope</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::CaptureFilesController</name>
    <message>
        <source>Whole capture, all sensors (*.csv)</source>
        <translation>Вся запись, все датчики (*.csv)</translation>
    </message>
    <message>
        <source>Magnetometer samples only (*.float)</source>
        <translation>Только отсчёты магнитометра (*.float)</translation>
    </message>
    <message>
        <source>Capture files (*.csv *.float)</source>
        <translation>Файлы записей (*.csv *.float)</translation>
    </message>
    <message>
        <source>Whole captures, all sensors (*.csv)</source>
        <translation>Полные записи, все датчики (*.csv)</translation>
    </message>
    <message>
        <source>Magnetometer samples (*.float)</source>
        <translation>Отсчёты магнитометра (*.float)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранение</translation>
    </message>
    <message>
        <source>These samples came from a *.float file, which holds the magnetometer alone: save them as *.float.</source>
        <translation>Эти отсчёты взяты из файла *.float, в котором есть только магнитометр: сохраните их как *.float.</translation>
    </message>
    <message>
        <source>%1 keeps the magnetometer&apos;s samples only: the accelerometer and gyroscope frames of this capture are not in it. Save as *.csv to keep the whole capture.</source>
        <translation>В %1 сохранены только отсчёты магнитометра: кадров акселерометра и гироскопа этой записи в нём нет. Сохраните как *.csv, чтобы сохранить всю запись.</translation>
    </message>
    <message>
        <source>Only the magnetometer&apos;s samples of this capture were saved. Save the whole capture, with the accelerometer and gyroscope frames?</source>
        <translation>Из этой записи сохранены только отсчёты магнитометра. Сохранить всю запись, с кадрами акселерометра и гироскопа?</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Загрузка</translation>
    </message>
    <message>
        <source>Saved to %1</source>
        <translation>Сохранено в %1</translation>
    </message>
    <message>
        <source>Save the %1 samples of this capture?</source>
        <translation>Сохранить %1 отсчётов этой записи?</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::ConnectionController</name>
    <message>
        <source>Demo board</source>
        <translation>Демо-плата</translation>
    </message>
    <message>
        <source>The simulated board, on %1</source>
        <translation>Имитация платы на %1</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::EnginePhrases</name>
    <message>
        <source>%1 %2%, %3 % covered</source>
        <translation>%1 %2%, охвачено %3 %</translation>
    </message>
    <message>
        <source>Capture stopped</source>
        <translation>Запись остановлена</translation>
    </message>
    <message>
        <source>Fit refused</source>
        <translation>Подгонка отклонена</translation>
    </message>
    <message>
        <source>Capture: good, coverage %1 %</source>
        <translation>Запись: хорошо, охват %1 %</translation>
    </message>
    <message>
        <source>Capture: fair, coverage %1 %</source>
        <translation>Запись: удовлетворительно, охват %1 %</translation>
    </message>
    <message>
        <source>Capture: poor, coverage %1 %</source>
        <translation>Запись: плохо, охват %1 %</translation>
    </message>
    <message>
        <source>only %1 % of the directions were covered: turn the board through all directions, upside down included, and capture again</source>
        <translation>охвачено лишь %1 % направлений: поверните плату во все стороны, в том числе вверх дном, и запишите снова</translation>
    </message>
    <message>
        <source>%1 sample lies far from the rest: try Filter all</source>
        <translation>%1 отсчёт лежит далеко от остальных: попробуйте «Filter all»</translation>
    </message>
    <message>
        <source>%1 samples lie far from the rest: try Filter all</source>
        <translation>Отсчётов далеко от остальных: %1; попробуйте «Filter all»</translation>
    </message>
    <message>
        <source>the samples form a belt: tilt the board nose up and down and turn it over</source>
        <translation>отсчёты образуют пояс: наклоняйте плату носом вверх и вниз и переворачивайте её</translation>
    </message>
    <message>
        <source>the samples lie near one plane: tilt the board as well as turning it</source>
        <translation>отсчёты лежат около одной плоскости: не только поворачивайте плату, но и наклоняйте её</translation>
    </message>
    <message>
        <source>no samples with the board upside down: turn it over and capture again</source>
        <translation>нет отсчётов с платой вверх дном: переверните её и запишите снова</translation>
    </message>
    <message>
        <source>no samples with the board&apos;s nose along the field: point it up, down and around as well and capture again</source>
        <translation>нет отсчётов с носом платы вдоль поля: направьте его также вверх, вниз и по кругу и запишите снова</translation>
    </message>
    <message>
        <source>no samples with the board on its side: roll it onto its left and right side and capture again</source>
        <translation>нет отсчётов с платой на боку: положите её на левый и на правый бок и запишите снова</translation>
    </message>
    <message>
        <source>the field strength varies by %1 % after calibration: try Filter all, or keep the board away from steel, magnets and motors, turn it slowly and capture again</source>
        <translation>после калибровки сила поля меняется на %1 %: попробуйте «Filter all» или держите плату подальше от стали, магнитов и моторов, поворачивайте её медленно и запишите снова</translation>
    </message>
    <message>
        <source>the magnetometer never changes: it is not connected or not working</source>
        <translation>показания магнитометра не меняются: он не подключён или не работает</translation>
    </message>
    <message>
        <source>%1 reading was not a finite number and dropped</source>
        <translation>Отброшено показаний, не являющихся конечным числом: %1</translation>
    </message>
    <message>
        <source>%1 readings were not a finite number and dropped</source>
        <translation>Отброшено показаний, не являющихся конечным числом: %1</translation>
    </message>
    <message>
        <source>the accelerometer never changes: it is not connected or not working</source>
        <translation>показания акселерометра не меняются: он не подключён или не работает</translation>
    </message>
    <message>
        <source>the gyroscope never changes: it is not connected or not working</source>
        <translation>показания гироскопа не меняются: он не подключён или не работает</translation>
    </message>
    <message>
        <source>the board was never held %1: set it down each way and hold it still for 2 s</source>
        <translation>плату ни разу не держали %1: положите её каждым из этих способов и подержите неподвижно 2 с</translation>
    </message>
    <message>
        <source>the board was never held %1: %2 and hold it still for 2 s</source>
        <translation>плату ни разу не держали %1: %2 и подержите неподвижно 2 с</translation>
    </message>
    <message>
        <source>the board trembled when held %1: rest it on the table</source>
        <translation>плата дрожала, когда её держали %1: положите её на стол</translation>
    </message>
    <message>
        <source>the board trembled when held %1: rest it on the table; it was never held %2</source>
        <translation>плата дрожала, когда её держали %1: положите её на стол; ни разу её не держали %2</translation>
    </message>
    <message>
        <source>stand the board on its front edge</source>
        <translation>поставьте плату на передний край</translation>
    </message>
    <message>
        <source>stand the board on its back edge</source>
        <translation>поставьте плату на задний край</translation>
    </message>
    <message>
        <source>stand the board on its right edge</source>
        <translation>поставьте плату на правый край</translation>
    </message>
    <message>
        <source>stand the board on its left edge</source>
        <translation>поставьте плату на левый край</translation>
    </message>
    <message>
        <source>lay the board flat, right side up</source>
        <translation>положите плату ровно, лицевой стороной вверх</translation>
    </message>
    <message>
        <source>lay the board upside down</source>
        <translation>положите плату вверх дном</translation>
    </message>
    <message>
        <source>no still moments: set the board down and hold it for 2 s</source>
        <translation>нет моментов покоя: положите плату и подержите её 2 с</translation>
    </message>
    <message>
        <source>the board trembled: rest it on the table</source>
        <translation>плата дрожала: положите её на стол</translation>
    </message>
    <message>
        <source>the board trembled: rest it on the table for 10 s in all</source>
        <translation>плата дрожала: положите её на стол, всего на 10 с</translation>
    </message>
    <message>
        <source>hold the board still for 10 s in all</source>
        <translation>подержите плату неподвижно, всего 10 с</translation>
    </message>
    <message>
        <source>hold the board still for 2 s on each face</source>
        <translation>подержите плату неподвижно по 2 с на каждой грани</translation>
    </message>
    <message>
        <source>the poses disagree by %1 % of g: rest the board on the table for each pose</source>
        <translation>положения расходятся на %1 % от g: кладите плату на стол в каждом положении</translation>
    </message>
    <message>
        <source>the poses disagree by %1 % of g, %2 times what the sensor&apos;s noise explains: rest the board on the table for each pose</source>
        <translation>положения расходятся на %1 % от g, в %2 раз больше, чем объясняет шум датчика: кладите плату на стол в каждом положении</translation>
    </message>
    <message>
        <source>the board trembled by %1 mg during the holds: rest it on the table for each pose</source>
        <translation>при удержаниях плата дрожала на %1 мg: кладите её на стол в каждом положении</translation>
    </message>
    <message>
        <source>only %1 still moments: hold a few more poses (twelve are better)</source>
        <translation>лишь %1 моментов покоя: подержите ещё несколько положений (лучше двенадцать)</translation>
    </message>
    <message>
        <source>the offset drifts by %1 deg/s a minute: let the board warm up for five minutes</source>
        <translation>смещение уходит на %1 °/с в минуту: дайте плате прогреться пять минут</translation>
    </message>
    <message>
        <source>the holds disagree by %1 deg/s with no trend in time or attitude: the board moved; rest it on the table for each pose</source>
        <translation>удержания расходятся на %1 °/с без зависимости от времени или положения: плата двигалась; кладите её на стол в каждом положении</translation>
    </message>
    <message>
        <source>the offset depends on the attitude by %1 deg/s per g (g-sensitivity, which the firmware cannot correct): the offset is the mean over the poses, and lying flat the yaw drifts by %2 deg/s where the compass does not hold it</source>
        <translation>смещение зависит от положения на %1 °/с на g (чувствительность к g, которую прошивка не исправляет): смещение — среднее по положениям, и лёжа ровно рыскание уходит на %2 °/с, где его не держит компас</translation>
    </message>
    <message>
        <source> and </source>
        <comment>between the last two faces of a list</comment>
        <translation> и </translation>
    </message>
    <message>
        <source>%1 % covered</source>
        <translation>охвачено %1 %</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::FaceIndicator</name>
    <message numerus="yes">
        <source>%n hold</source>
        <translation>
            <numerusform>%n удержание</numerusform>
            <numerusform>%n удержания</numerusform>
            <numerusform>%n удержаний</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n holds</source>
        <translation>
            <numerusform>%n удержание</numerusform>
            <numerusform>%n удержания</numerusform>
            <numerusform>%n удержаний</numerusform>
        </translation>
    </message>
    <message>
        <source>Held %1</source>
        <translation>Удерживалась %1</translation>
    </message>
    <message>
        <source>Not held yet: %1</source>
        <translation>Ещё не удерживалась: %1</translation>
    </message>
    <message>
        <source>Held</source>
        <translation>Положения</translation>
    </message>
    <message>
        <source>%1 s still</source>
        <translation>%1 с покоя</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::FaceWords</name>
    <message>
        <source>front edge</source>
        <translation>передний</translation>
    </message>
    <message>
        <source>back edge</source>
        <translation>задний</translation>
    </message>
    <message>
        <source>right edge</source>
        <translation>правый</translation>
    </message>
    <message>
        <source>left edge</source>
        <translation>левый</translation>
    </message>
    <message>
        <source>flat</source>
        <translation>плашмя</translation>
    </message>
    <message>
        <source>upside down</source>
        <translation>вверх дном</translation>
    </message>
    <message>
        <source>on its front edge</source>
        <translation>на переднем краю</translation>
    </message>
    <message>
        <source>on its back edge</source>
        <translation>на заднем краю</translation>
    </message>
    <message>
        <source>on its right edge</source>
        <translation>на правом краю</translation>
    </message>
    <message>
        <source>on its left edge</source>
        <translation>на левом краю</translation>
    </message>
    <message>
        <source>flat, components up</source>
        <translation>плашмя, деталями вверх</translation>
    </message>
    <message>
        <source>X down</source>
        <translation>X вниз</translation>
    </message>
    <message>
        <source>X up</source>
        <translation>X вверх</translation>
    </message>
    <message>
        <source>Y down</source>
        <translation>Y вниз</translation>
    </message>
    <message>
        <source>Y up</source>
        <translation>Y вверх</translation>
    </message>
    <message>
        <source>Z down</source>
        <translation>Z вниз</translation>
    </message>
    <message>
        <source>Z up</source>
        <translation>Z вверх</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::GuidePromptLine</name>
    <message>
        <source>Hold the board still for 3 s, then turn it</source>
        <translation>Держите плату неподвижно 3 с, затем поворачивайте</translation>
    </message>
    <message>
        <source>Hold the board still…</source>
        <translation>Держите плату неподвижно…</translation>
    </message>
    <message>
        <source>Turn it, then set it down another way and hold it for 2 s</source>
        <translation>Поверните её, положите по-другому и держите 2 с</translation>
    </message>
    <message>
        <source>All six faces are in: a few more holds at other headings make it better</source>
        <translation>Все шесть граней есть: ещё несколько удержаний при других курсах улучшат результат</translation>
    </message>
    <message>
        <source>Enough holds: turn the board towards the map&apos;s dark cells, then press Stop</source>
        <translation>Удержаний достаточно: поворачивайте плату к тёмным клеткам карты, затем нажмите «Stop»</translation>
    </message>
    <message>
        <source>Enough for good verdicts: press Stop when you like</source>
        <translation>Достаточно для хороших оценок: нажмите «Stop», когда захотите</translation>
    </message>
    <message>
        <source>The capture is nearly full: press Stop</source>
        <translation>Запись почти заполнена: нажмите «Stop»</translation>
    </message>
    <message>
        <source>Too little capture left for the missing faces: press Stop, then Start a new capture</source>
        <translation>Для недостающих граней записи не хватит: нажмите «Stop», затем «Start» для новой записи</translation>
    </message>
    <message>
        <source>Still missing: %1</source>
        <translation>Ещё не было: %1</translation>
    </message>
    <message>
        <source>Capture left: %1 s</source>
        <translation>Осталось записи: %1 с</translation>
    </message>
</context>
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
    <message>
        <source>Check board</source>
        <translation>Проверить плату</translation>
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
    <message>
        <source>All ports</source>
        <translation>Все порты</translation>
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
    <message>
        <source>Connect the board first.</source>
        <translation>Сначала подключите плату.</translation>
    </message>
    <message>
        <source>The board has not been asked for its calibration yet.</source>
        <translation>Калибровку у платы ещё не запрашивали.</translation>
    </message>
    <message>
        <source>The board does not answer #p: its firmware is older than 1.5.2 and takes a calibration only in its source. Copy the lines and paste them into the firmware.</source>
        <translation>Плата не отвечает на #p: её прошивка старше 1.5.2 и принимает калибровку только в исходном тексте. Скопируйте строки и вставьте их в прошивку.</translation>
    </message>
    <message>
        <source>The board&apos;s answer to #p could not be read.</source>
        <translation>Ответ платы на #p не удалось прочитать.</translation>
    </message>
    <message>
        <source>There is no calibration to send: capture or load samples and select a calibration.</source>
        <translation>Нечего отправлять: запишите или загрузите отсчёты и выберите калибровку.</translation>
    </message>
    <message>
        <source>The board is busy (a capture or another exchange is under way).</source>
        <translation>Плата занята (идёт запись или другой обмен).</translation>
    </message>
    <message>
        <source>Choose mode Calibration first.</source>
        <translation>Сначала выберите режим Calibration.</translation>
    </message>
    <message>
        <source>Firmware 1.4: #define lines</source>
        <translation>Прошивка 1.4: строки #define</translation>
    </message>
    <message>
        <source>Firmware 1.5.2 and later: variables</source>
        <translation>Прошивка 1.5.2 и новее: переменные</translation>
    </message>
    <message>
        <source>The firmware the lines are pasted into. Chosen by the connected board&apos;s answer to #p; switch it to paste into another firmware.</source>
        <translation>Прошивка, в которую вставляются строки. Выбирается по ответу подключённой платы на #p; переключите, чтобы вставить в другую прошивку.</translation>
    </message>
    <message>
        <source>Send to board</source>
        <translation>Отправить в плату</translation>
    </message>
    <message>
        <source>No board is connected: choose the firmware you paste into.</source>
        <translation>Плата не подключена: выберите прошивку, в которую вставляете строки.</translation>
    </message>
    <message>
        <source>The board answers #p: firmware 1.5.2 or later.</source>
        <translation>Плата отвечает на #p: прошивка 1.5.2 или новее.</translation>
    </message>
    <message>
        <source>The board does not answer #p: firmware 1.4.</source>
        <translation>Плата не отвечает на #p: прошивка 1.4.</translation>
    </message>
    <message>
        <source>The board&apos;s answer to #p could not be read: choose the firmware you paste into.</source>
        <translation>Ответ платы на #p не удалось прочитать: выберите прошивку, в которую вставляете строки.</translation>
    </message>
    <message>
        <source>The board has not been asked for its calibration.</source>
        <translation>Калибровку у платы не запрашивали.</translation>
    </message>
    <message>
        <source>Write the shown calibration into the board&apos;s RAM with #c and read it back with #p</source>
        <translation>Записать показанную калибровку в ОЗУ платы командой #c и прочитать её обратно командой #p</translation>
    </message>
    <message>
        <source>Asking the board for its calibration...</source>
        <translation>Запрос калибровки у платы...</translation>
    </message>
    <message>
        <source>Sending the calibration to the board...</source>
        <translation>Отправка калибровки в плату...</translation>
    </message>
    <message>
        <source>%1 of the %2 values did not take:</source>
        <translation>Не приняты %1 из %2 значений:</translation>
    </message>
    <message>
        <source>The values went out to the board but could not be confirmed: %1. The board may hold them now: Check board shows what it applies.</source>
        <translation>Значения отправлены на плату, но не подтверждены: %1. Возможно, плата уже применяет их: «Проверить плату» покажет, что она применяет.</translation>
    </message>
    <message>
        <source>The calibration was not sent: %1</source>
        <translation>Калибровка не отправлена: %1</translation>
    </message>
    <message>
        <source>The board took all %1 values and uses them now. They last only until the board resets (many USB adapters reset it when the port opens): to keep them, copy the lines for the board&apos;s firmware (%2) into the firmware and flash it.</source>
        <translation>Плата приняла все %1 значений и применяет их. Они действуют только до сброса платы (многие USB-адаптеры сбрасывают её при открытии порта): чтобы сохранить их, скопируйте строки для прошивки платы (%2) в прошивку и прошейте её.</translation>
    </message>
    <message>
        <source>The lines shown now are for another firmware and would not build on this board: switch back to &quot;%1&quot; to copy the board&apos;s lines.</source>
        <translation>Сейчас показаны строки для другой прошивки, с ними прошивка этой платы не соберётся: переключите обратно на «%1», чтобы скопировать строки платы.</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Отчёт</translation>
    </message>
    <message>
        <source>Capture timeline</source>
        <translation>Ход записи</translation>
    </message>
    <message>
        <source>The capture&apos;s |a| and rotation rate against time: where the board was held still, and why other moments were refused</source>
        <translation>|a| и скорость вращения по времени записи: где плату держали неподвижно и почему остальные моменты отброшены</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>The field&apos;s dip where you calibrate, in degrees (negative south of the magnetic equator), from a map or a geomagnetic calculator. A measured dip more than a few degrees off means iron, magnets or a current near the board.</source>
        <translation>Магнитное наклонение в месте калибровки, в градусах (к югу от магнитного экватора — отрицательное), по карте или геомагнитному калькулятору. Если измеренное наклонение отличается больше чем на несколько градусов, рядом с платой железо, магниты или ток.</translation>
    </message>
    <message>
        <source>Measured dip %1°. The local dip from a map, to check it against:</source>
        <translation>Измеренное наклонение %1°. Местное наклонение по карте, для сверки:</translation>
    </message>
    <message>
        <source>Measured dip %1°, %2° off the local dip: iron, magnets or a current near the board bend the field.</source>
        <translation>Измеренное наклонение %1°, на %2° отличается от местного: железо, магниты или ток рядом с платой искажают поле.</translation>
    </message>
    <message>
        <source>The local dip is a number of degrees from -90 to 90.</source>
        <translation>Местное наклонение — число градусов от -90 до 90.</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::TimelineView</name>
    <message>
        <source>Why the holds counted or not: where |a| strays from 1 g or the rate rises, the board was moving; the bands name why the windows there were refused.</source>
        <translation>Почему удержания засчитаны или нет: где |a| уходит от 1 g или растёт скорость вращения, плата двигалась; полосы внизу называют причину, по которой окна там отброшены.</translation>
    </message>
    <message>
        <source>Still intervals green with their face, at rest dark green, refused windows in the bands below</source>
        <translation>Зелёным: удержания и их грани; в полосах внизу: покой и отброшенные окна</translation>
    </message>
    <message>
        <source>|a| g</source>
        <translation>|a| g</translation>
    </message>
    <message>
        <source>rate °/s</source>
        <translation>скорость °/с</translation>
    </message>
    <message>
        <source>at rest</source>
        <translation>в покое</translation>
    </message>
    <message>
        <source>moving</source>
        <translation>движется</translation>
    </message>
    <message>
        <source>trembling</source>
        <translation>дрожит</translation>
    </message>
    <message>
        <source>gyro busy</source>
        <translation>гиро занят</translation>
    </message>
    <message>
        <source>time, s</source>
        <translation>время, с</translation>
    </message>
    <message>
        <source>tilt</source>
        <translation>наклон</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>held on %1 for %2 s</source>
        <translation>удержание на %1, %2 с</translation>
    </message>
    <message>
        <source>the gyroscope at rest</source>
        <translation>гироскоп в покое</translation>
    </message>
    <message>
        <source>the board moved</source>
        <translation>плата двигалась</translation>
    </message>
    <message>
        <source>the board trembled</source>
        <translation>плата дрожала</translation>
    </message>
    <message>
        <source>the gyroscope was not at rest</source>
        <translation>гироскоп не был в покое</translation>
    </message>
    <message>
        <source>refused: %1</source>
        <translation>отброшено: %1</translation>
    </message>
    <message>
        <source>cut at 20</source>
        <translation>обрезано на 20</translation>
    </message>
</context>
<context>
    <name>ahrs::ui::VerdictRows</name>
    <message>
        <source>good</source>
        <translation>хорошо</translation>
    </message>
    <message>
        <source>fair</source>
        <translation>удовлетворительно</translation>
    </message>
    <message>
        <source>poor</source>
        <translation>плохо</translation>
    </message>
    <message>
        <source>Magnetometer</source>
        <translation>Магнитометр</translation>
    </message>
    <message>
        <source>Accelerometer</source>
        <translation>Акселерометр</translation>
    </message>
    <message>
        <source>Gyroscope</source>
        <translation>Гироскоп</translation>
    </message>
    <message>
        <source>coverage %1 %</source>
        <translation>охват %1 %</translation>
    </message>
    <message numerus="yes">
        <source>%n face</source>
        <translation>
            <numerusform>%n грань</numerusform>
            <numerusform>%n грани</numerusform>
            <numerusform>%n граней</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n faces</source>
        <translation>
            <numerusform>%n грань</numerusform>
            <numerusform>%n грани</numerusform>
            <numerusform>%n граней</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 s still</source>
        <translation>%1 с покоя</translation>
    </message>
    <message>
        <source> and </source>
        <translation> и </translation>
    </message>
    <message>
        <source>the magnetometer&apos;s %1 and %2 axes look swapped</source>
        <translation>оси %1 и %2 магнитометра, похоже, переставлены</translation>
    </message>
    <message>
        <source>the magnetometer&apos;s axes look out of order: the board&apos;s x, y and z are its %1, %2 and %3</source>
        <translation>оси магнитометра, похоже, перепутаны: оси x, y и z платы — это его %1, %2 и %3</translation>
    </message>
    <message>
        <source>the magnetometer&apos;s %1 axis looks inverted</source>
        <translation>ось %1 магнитометра, похоже, перевёрнута</translation>
    </message>
    <message>
        <source>the magnetometer&apos;s %1 axes look inverted</source>
        <translation>оси %1 магнитометра, похоже, перевёрнуты</translation>
    </message>
    <message>
        <source>its %1 axis looks inverted</source>
        <translation>его ось %1, похоже, перевёрнута</translation>
    </message>
    <message>
        <source>its %1 axes look inverted</source>
        <translation>его оси %1, похоже, перевёрнуты</translation>
    </message>
    <message>
        <source>not estimated</source>
        <translation>не оценён</translation>
    </message>
    <message>
        <source>±%1°</source>
        <translation>±%1°</translation>
    </message>
    <message>
        <source>, aligned %1°</source>
        <translation>, выравнивание %1°</translation>
    </message>
    <message>
        <source>No magnetometer lines are written: put the axes right in the firmware&apos;s sensor code or in the wiring, then capture again.</source>
        <translation>Строки магнитометра не выводятся: исправьте оси в коде датчиков прошивки или в подключении и запишите снова.</translation>
    </message>
    <message>
        <source>The poses do not tell how the magnetometer sits against the accelerometer: hold the board still on every face, at several headings.</source>
        <translation>По этим положениям не понять, как магнитометр повёрнут относительно акселерометра: держите плату неподвижно на каждой грани, при нескольких курсах.</translation>
    </message>
    <message>
        <source>The magnetometer looks turned by %1° against the accelerometer, more than a chip&apos;s tolerance: check how its chip is mounted and wired. The turn is not put into the lines.</source>
        <translation>Магнитометр, похоже, повёрнут на %1° относительно акселерометра — больше допуска микросхемы: проверьте, как она установлена и подключена. Этот поворот в строки не внесён.</translation>
    </message>
    <message>
        <source>The field dips %1° here, the local dip is %2°: iron, magnets or a current near the board bend the field. Calibrate away from them.</source>
        <translation>Наклонение поля здесь %1°, местное — %2°: железо, магниты или ток рядом с платой искажают поле. Калибруйте вдали от них.</translation>
    </message>
    <message>
        <source>The heading may be off by %1°: keep iron and magnets away, check that the chip is firmly fixed, and capture again on more faces and headings, resting the board for each pose.</source>
        <translation>Курс может отличаться на %1°: уберите железо и магниты, проверьте, что микросхема закреплена прочно, и запишите снова на большем числе граней и курсов, опирая плату в каждом положении.</translation>
    </message>
    <message>
        <source>The angle between the field and gravity varies by %1° from pose to pose: iron or magnets nearby, a loose chip or a cable&apos;s current. Calibrate away from them with the chip firmly fixed, on more faces and headings.</source>
        <translation>Угол между полем и тяжестью меняется на %1° от положения к положению: рядом железо или магниты, микросхема закреплена непрочно или мешает ток в кабеле. Калибруйте вдали от них, с прочно закреплённой микросхемой, на большем числе граней и курсов.</translation>
    </message>
    <message>
        <source>The field points up here (dip %1°): right south of the magnetic equator, but north of it the magnetometer&apos;s three axes are inverted and the heading is 180° off. Give the local dip to tell, or point the board&apos;s x axis north once: the heading must read near 0°.</source>
        <translation>Поле здесь направлено вверх (наклонение %1°): так и должно быть южнее магнитного экватора, но севернее него все три оси магнитометра перевёрнуты и курс ошибается на 180°. Укажите местное наклонение или один раз направьте ось x платы на север: курс должен быть около 0°.</translation>
    </message>
    <message>
        <source>The field dips %1° here, too steep for a compass heading: its horizontal part, which the heading is taken from, is lost in the noise.</source>
        <translation>Наклонение поля здесь %1° — слишком круто для курса по компасу: его горизонтальная часть, по которой определяется курс, теряется в шуме.</translation>
    </message>
    <message>
        <source>The accelerometer is not calibrated, and the board tilts the field by its own values: the heading may be off by %1°. Hold the board still on all six faces so that the accelerometer&apos;s lines can be written.</source>
        <translation>Акселерометр не откалиброван, и плата наклоняет поле по своим собственным значениям: курс может отличаться на %1°. Подержите плату неподвижно на всех шести гранях, чтобы можно было записать строки акселерометра.</translation>
    </message>
    <message>
        <source>Heading</source>
        <translation>Курс</translation>
    </message>
    <message>
        <source>Its readings never change: it is not connected or not working. The other sensors&apos; lines stand on their own.</source>
        <translation>Его показания не меняются: он не подключён или не работает. Строки остальных датчиков от него не зависят.</translation>
    </message>
    <message>
        <source>Why: Report, Capture timeline.</source>
        <translation>Почему — в отчёте, «Ход записи».</translation>
    </message>
    <message>
        <source>See Heading below.</source>
        <translation>См. «Курс» ниже.</translation>
    </message>
    <message>
        <source>%1 lines ±%2°</source>
        <translation>строки %1 ±%2°</translation>
    </message>
    <message>
        <source>The Standart lines leave ±%1°, the Refined lines ±%2°: the min/max calibration scales each axis on its own and cannot turn the field onto the accelerometer&apos;s axes; choose Refined.</source>
        <translation>Строки Standart оставляют ±%1°, строки Refined ±%2°: калибровка по минимуму и максимуму масштабирует каждую ось отдельно и не может повернуть поле к осям акселерометра; выберите Refined.</translation>
    </message>
    <message>
        <source>The Extended lines leave ±%1°, the Refined lines ±%2°: the Refined lines are fitted to the field&apos;s distance from the sphere and aligned with the accelerometer; choose Refined.</source>
        <translation>Строки Extended оставляют ±%1°, строки Refined ±%2°: строки Refined подогнаны по расстоянию поля от сферы и совмещены с акселерометром; выберите Refined.</translation>
    </message>
    <message>
        <source>Refined is selected for its heading (±%1°): the Extended lines leave ±%2°, although their Rmax/Rmin is the lower one (%3 against %4).</source>
        <translation>Refined выбрана за её курс (±%1°): строки Extended оставляют ±%2°, хотя их Rmax/Rmin меньше (%3 против %4).</translation>
    </message>
</context>
</TS>
