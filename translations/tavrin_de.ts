<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CommandCount</name>
    <message numerus="yes">
        <source>%n commands</source>
        <translation>
            <numerusform>%n Befehl</numerusform>
            <numerusform>%n Befehle</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MacOpenSourceLicensesSheet</name>
    <message>
        <source>Open Source Licenses</source>
        <translation>Open-Source-Lizenzen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
<context>
    <name>MacSettingsView</name>
    <message>
        <source>Tavrin Receiver</source>
        <translation>Tavrin Receiver</translation>
    </message>
    <message>
        <source>Pointer settings</source>
        <translation>Zeigereinstellungen</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Empfindlichkeit</translation>
    </message>
    <message>
        <source>Vertical sensitivity</source>
        <translation>Vertikale Empfindlichkeit</translation>
    </message>
    <message>
        <source>Reverse horizontal</source>
        <translation>Horizontal umkehren</translation>
    </message>
    <message>
        <source>Reverse vertical</source>
        <translation>Vertikal umkehren</translation>
    </message>
    <message>
        <source>Point the top edge of your watch at the screen. Tap Center to align the pointer. Changes apply immediately.</source>
        <translation>Richten Sie die Oberkante der Uhr auf den Bildschirm. Tippen Sie auf „Zentrieren“, um den Zeiger auszurichten. Änderungen gelten sofort.</translation>
    </message>
    <message>
        <source>Restore pointer defaults</source>
        <translation>Zeiger-Standardwerte wiederherstellen</translation>
    </message>
    <message>
        <source>Apple Watch setup</source>
        <translation>Apple Watch einrichten</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Diagnose</translation>
    </message>
    <message>
        <source>Diagnostics report</source>
        <translation>Diagnosebericht</translation>
    </message>
    <message>
        <source>Export diagnostics…</source>
        <translation>Diagnose exportieren …</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>No telemetry or raw motion data is collected.</source>
        <translation>Es werden keine Telemetrie- oder Bewegungsrohdaten gesammelt.</translation>
    </message>
    <message>
        <source>Uses MIT-licensed XCB code.</source>
        <translation>Verwendet MIT-lizenzierten XCB-Code.</translation>
    </message>
    <message>
        <source>Open Source Licenses</source>
        <translation>Open-Source-Lizenzen</translation>
    </message>
</context>
<context>
    <name>MacSetupView</name>
    <message>
        <source>Welcome</source>
        <translation>Willkommen</translation>
    </message>
    <message>
        <source>Allow access</source>
        <translation>Zugriff erlauben</translation>
    </message>
    <message>
        <source>Pair your watch</source>
        <translation>Uhr koppeln</translation>
    </message>
    <message>
        <source>Try control</source>
        <translation>Steuerung testen</translation>
    </message>
    <message>
        <source>Tavrin</source>
        <translation>Tavrin</translation>
    </message>
    <message>
        <source>Set up once. Start from your watch.</source>
        <translation>Einmal einrichten. Von der Uhr aus starten.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Reset Tavrin pairing?</source>
        <translation>Tavrin-Kopplung zurücksetzen?</translation>
    </message>
    <message>
        <source>This removes the pairing credential saved on this computer. Apple Watch must pair again before control is available.</source>
        <translation>Dies entfernt die auf diesem Computer gespeicherten Kopplungsdaten. Die Apple Watch muss erneut gekoppelt werden, bevor die Steuerung verfügbar ist.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
</context>
<context>
    <name>MacStatusView</name>
    <message>
        <source>Tavrin</source>
        <translation>Tavrin</translation>
    </message>
    <message>
        <source>Controlling this computer</source>
        <translation>Steuert diesen Computer</translation>
    </message>
    <message>
        <source>Connected · Paused</source>
        <translation>Verbunden · Pausiert</translation>
    </message>
    <message>
        <source>Complete setup</source>
        <translation>Einrichtung abschließen</translation>
    </message>
    <message>
        <source>Control is active on your watch.</source>
        <translation>Die Steuerung ist auf Ihrer Uhr aktiv.</translation>
    </message>
    <message>
        <source>Start and pause from your watch.</source>
        <translation>Starten und pausieren Sie auf Ihrer Uhr.</translation>
    </message>
    <message>
        <source>Setup &amp; settings</source>
        <translation>Einrichtung &amp; Einstellungen</translation>
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation>Nothalt</translation>
    </message>
    <message>
        <source>Closing this window keeps Tavrin running for your watch; open Tavrin again to come back. Quit stops it.</source>
        <translation>Wenn Sie dieses Fenster schließen, läuft Tavrin für Ihre Uhr weiter; öffnen Sie Tavrin erneut, um zurückzukehren. „Beenden“ hält es an.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Pairing code: %1</source>
        <translation>Kopplungscode: %1</translation>
    </message>
    <message>
        <source>Grant access</source>
        <translation>Zugriff gewähren</translation>
    </message>
</context>
<context>
    <name>MainControlsStrip</name>
    <message>
        <source>Emergency Stop</source>
        <translation>Nothalt</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>OpenSourceLicensesView</name>
    <message>
        <source>Tavrin uses code developed by the following open source projects. Thank you to their contributors.</source>
        <translation>Tavrin verwendet Code, der von den folgenden Open-Source-Projekten entwickelt wurde. Vielen Dank an alle Beitragenden.</translation>
    </message>
    <message>
        <source>Open source licenses could not be loaded.</source>
        <translation>Die Open-Source-Lizenzen konnten nicht geladen werden.</translation>
    </message>
    <message>
        <source>Licence texts</source>
        <translation>Lizenztexte</translation>
    </message>
</context>
<context>
    <name>PointerBackendChoice</name>
    <message>
        <source>This Wayland session offers no desktop portal for remote input, /dev/uinput is not writable and the system bus offers no pointer service. Install the package, which brings it.</source>
        <translation>Diese Wayland-Sitzung bietet kein Desktop-Portal für Ferneingaben, /dev/uinput ist nicht beschreibbar, und der Systembus bietet keinen Zeigerdienst an. Installieren Sie das Paket, das ihn mitbringt.</translation>
    </message>
    <message>
        <source>There is no X display, /dev/uinput is not writable and the system bus offers no pointer service. Start the receiver in your desktop session, or install the package, which brings it.</source>
        <translation>Es gibt keine X-Anzeige, /dev/uinput ist nicht beschreibbar, und der Systembus bietet keinen Zeigerdienst an. Starten Sie den Empfänger in Ihrer Desktop-Sitzung, oder installieren Sie das Paket, das ihn mitbringt.</translation>
    </message>
</context>
<context>
    <name>PortalInputTrust</name>
    <message>
        <source>The desktop has not allowed this program to control the pointer. When it asks, tick &quot;Allow remote interaction&quot; where offered and choose Share.</source>
        <translation>Die Arbeitsumgebung hat diesem Programm die Steuerung des Zeigers noch nicht erlaubt. Wenn sie fragt, erlauben Sie die Fernsteuerung, wo das angeboten wird, und wählen Sie „Freigeben“.</translation>
    </message>
    <message>
        <source>The desktop did not allow this program to control the pointer. Choose Grant access to ask again.</source>
        <translation>Die Arbeitsumgebung hat diesem Programm die Steuerung des Zeigers nicht erlaubt. Wählen Sie „Zugriff gewähren“, um erneut zu fragen.</translation>
    </message>
    <message>
        <source>The desktop could not start this program&apos;s control of the pointer. Choose Grant access to try again.</source>
        <translation>Die Arbeitsumgebung konnte die Steuerung des Zeigers durch dieses Programm nicht starten. Wählen Sie „Zugriff gewähren“, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>The desktop shared the screen but not the pointer. Choose Grant access, then tick &quot;Allow remote interaction&quot; before Share.</source>
        <translation>Die Arbeitsumgebung hat den Bildschirm freigegeben, aber nicht den Zeiger. Wählen Sie „Zugriff gewähren“ und erlauben Sie dann die Fernsteuerung, bevor Sie „Freigeben“ wählen.</translation>
    </message>
    <message>
        <source>The desktop ended this program&apos;s control of the pointer. Choose Grant access to ask again.</source>
        <translation>Die Arbeitsumgebung hat die Steuerung des Zeigers durch dieses Programm beendet. Wählen Sie „Zugriff gewähren“, um erneut zu fragen.</translation>
    </message>
    <message>
        <source>No desktop portal offers control of the pointer in this session.</source>
        <translation>In dieser Sitzung bietet kein Desktop-Portal die Steuerung des Zeigers an.</translation>
    </message>
    <message>
        <source>The desktop is restoring this program&apos;s earlier permission to control the pointer. If it asks again, it has forgotten it: tick &quot;Allow remote interaction&quot; where offered and choose Share.</source>
        <translation>Die Arbeitsumgebung stellt die frühere Erlaubnis dieses Programms zur Steuerung des Zeigers wieder her. Fragt sie erneut, hat sie die Erlaubnis vergessen: Erlauben Sie die Fernsteuerung, wo das angeboten wird, und wählen Sie „Freigeben“.</translation>
    </message>
    <message>
        <source>The desktop no longer accepts this program&apos;s saved permission to control the pointer, so it asks again: tick &quot;Allow remote interaction&quot; where offered and choose Share.</source>
        <translation>Die Arbeitsumgebung nimmt die gespeicherte Erlaubnis dieses Programms zur Steuerung des Zeigers nicht mehr an und fragt daher erneut: Erlauben Sie die Fernsteuerung, wo das angeboten wird, und wählen Sie „Freigeben“.</translation>
    </message>
</context>
<context>
    <name>PortalRemoteDesktopSession</name>
    <message>
        <source>The desktop portal stopped.</source>
        <translation>Das Desktop-Portal wurde beendet.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Export diagnostics</source>
        <translation>Diagnose exportieren</translation>
    </message>
    <message>
        <source>Plain text (*.txt)</source>
        <translation>Reiner Text (*.txt)</translation>
    </message>
</context>
<context>
    <name>ReadinessRow</name>
    <message>
        <source>: done</source>
        <translation>: erledigt</translation>
    </message>
    <message>
        <source>: not yet</source>
        <translation>: noch nicht</translation>
    </message>
</context>
<context>
    <name>SetupPages</name>
    <message>
        <source>Your wrist. Your cursor.</source>
        <translation>Ihr Handgelenk. Ihr Zeiger.</translation>
    </message>
    <message>
        <source>Connect your Apple Watch and control this computer with a turn of your wrist.</source>
        <translation>Verbinden Sie Ihre Apple Watch und steuern Sie diesen Computer mit einer Drehung des Handgelenks.</translation>
    </message>
    <message>
        <source>First allow Bluetooth and input, then pair your watch. After setup, all everyday controls stay on your wrist.</source>
        <translation>Erlauben Sie zuerst Bluetooth und Eingabe, dann koppeln Sie Ihre Uhr. Nach der Einrichtung bleibt alles Alltägliche an Ihrem Handgelenk.</translation>
    </message>
    <message>
        <source>Allow your watch to connect</source>
        <translation>Erlauben Sie Ihrer Uhr die Verbindung</translation>
    </message>
    <message>
        <source>Tavrin needs Bluetooth to connect and input access to move the pointer and click.</source>
        <translation>Tavrin braucht Bluetooth für die Verbindung und Eingabezugriff, um den Zeiger zu bewegen und zu klicken.</translation>
    </message>
    <message>
        <source>Bluetooth is ready</source>
        <translation>Bluetooth ist bereit</translation>
    </message>
    <message>
        <source>Check Bluetooth</source>
        <translation>Bluetooth prüfen</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft …</translation>
    </message>
    <message>
        <source>Checked at %1</source>
        <translation>Geprüft um %1</translation>
    </message>
    <message>
        <source>Input access allowed</source>
        <translation>Eingabezugriff erlaubt</translation>
    </message>
    <message>
        <source>Grant access</source>
        <translation>Zugriff gewähren</translation>
    </message>
    <message>
        <source>Tavrin moves the pointer through the X server&apos;s XTEST extension on X11, through the desktop&apos;s remote desktop portal on Wayland (the desktop asks you to allow it), or through /dev/uinput. This page updates automatically.</source>
        <translation>Tavrin bewegt den Zeiger unter X11 über die XTEST-Erweiterung des X-Servers, unter Wayland über das Fernsteuerungs-Portal der Arbeitsumgebung (sie fragt Sie um Erlaubnis) oder über /dev/uinput. Diese Seite aktualisiert sich von selbst.</translation>
    </message>
    <message>
        <source>Pair your watch</source>
        <translation>Uhr koppeln</translation>
    </message>
    <message>
        <source>On Apple Watch, tap Find Mac and select this computer. Then enter the code below.</source>
        <translation>Tippen Sie auf der Apple Watch auf „Find Mac“ und wählen Sie diesen Computer. Geben Sie dann den folgenden Code ein.</translation>
    </message>
    <message>
        <source>Watch connected</source>
        <translation>Uhr verbunden</translation>
    </message>
    <message>
        <source>Pairing code %1</source>
        <translation>Kopplungscode %1</translation>
    </message>
    <message>
        <source>Tap Pair with Mac on your watch. You only need this code for initial pairing.</source>
        <translation>Tippen Sie auf Ihrer Uhr auf „Pair with Mac“. Diesen Code brauchen Sie nur für die erste Kopplung.</translation>
    </message>
    <message>
        <source>Show pairing code</source>
        <translation>Kopplungscode anzeigen</translation>
    </message>
    <message>
        <source>Reset pairing</source>
        <translation>Kopplung zurücksetzen</translation>
    </message>
    <message>
        <source>Try it from your watch</source>
        <translation>Probieren Sie es auf Ihrer Uhr aus</translation>
    </message>
    <message>
        <source>Tap Start control on your watch, then gently turn your wrist. Try a click and turn the Digital Crown to scroll.</source>
        <translation>Tippen Sie auf Ihrer Uhr auf „Start control“ und drehen Sie dann sanft Ihr Handgelenk. Probieren Sie einen Klick, und drehen Sie die Digital Crown zum Blättern.</translation>
    </message>
    <message>
        <source>You can pause on your watch at any time. The connection stays available.</source>
        <translation>Sie können jederzeit auf Ihrer Uhr pausieren. Die Verbindung bleibt bestehen.</translation>
    </message>
    <message>
        <source>Mouse commands received</source>
        <translation>Mausbefehle empfangen</translation>
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation>Nothalt</translation>
    </message>
    <message>
        <source>Your computer is ready</source>
        <translation>Ihr Computer ist bereit</translation>
    </message>
    <message>
        <source>Keep Tavrin open. Start and pause control on your watch.</source>
        <translation>Lassen Sie Tavrin geöffnet. Starten und pausieren Sie die Steuerung auf Ihrer Uhr.</translation>
    </message>
    <message>
        <source>Pair another watch</source>
        <translation>Andere Uhr koppeln</translation>
    </message>
    <message>
        <source>On Wayland the desktop shows that the screen is shared for as long as your watch may move the pointer: its portal gives control of the pointer only with a screen share, which places the pointer on your monitors. Tavrin never reads the screen.</source>
        <translation>Unter Wayland zeigt der Desktop an, dass der Bildschirm freigegeben ist, solange Ihre Uhr den Zeiger bewegen darf: Sein Portal gibt die Steuerung des Zeigers nur mit einer Bildschirmfreigabe, die den Zeiger auf Ihren Monitoren platziert. Tavrin liest den Bildschirm nie.</translation>
    </message>
</context>
<context>
    <name>SetupWindow</name>
    <message>
        <source>Setup</source>
        <translation>Einrichtung</translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message>
        <source>Watch is controlling this computer</source>
        <translation>Die Uhr steuert diesen Computer</translation>
    </message>
    <message>
        <source>Input access required</source>
        <translation>Eingabezugriff erforderlich</translation>
    </message>
    <message>
        <source>Bluetooth unavailable or off</source>
        <translation>Bluetooth nicht verfügbar oder ausgeschaltet</translation>
    </message>
    <message>
        <source>Bluetooth permission required</source>
        <translation>Bluetooth-Berechtigung erforderlich</translation>
    </message>
    <message>
        <source>Waiting for watch</source>
        <translation>Warten auf die Uhr</translation>
    </message>
    <message>
        <source>Bluetooth not started</source>
        <translation>Bluetooth nicht gestartet</translation>
    </message>
    <message>
        <source>Starting Bluetooth</source>
        <translation>Bluetooth wird gestartet</translation>
    </message>
    <message>
        <source>Accessibility required</source>
        <translation>Eingabezugriff erforderlich</translation>
    </message>
    <message>
        <source>Escape cannot stop control yet: waiting for the display&apos;s key events</source>
        <translation>Escape kann die Steuerung noch nicht anhalten: Warten auf die Tastenereignisse der Anzeige</translation>
    </message>
    <message>
        <source>Escape cannot stop control in this session: use Emergency Stop, or disarm on the watch.</source>
        <translation>Escape kann die Steuerung in dieser Sitzung nicht anhalten: Verwenden Sie den Nothalt oder beenden Sie die Steuerung auf der Uhr.</translation>
    </message>
    <message>
        <source>Pairing required</source>
        <translation>Kopplung erforderlich</translation>
    </message>
    <message>
        <source>Ready. Start control on your watch.</source>
        <translation>Bereit. Starten Sie die Steuerung auf Ihrer Uhr.</translation>
    </message>
    <message>
        <source>Watch disconnected</source>
        <translation>Uhr getrennt</translation>
    </message>
    <message>
        <source>Bluetooth link paired by Tavrin (no system pairing agent)</source>
        <translation>Bluetooth-Verbindung von Tavrin gekoppelt (kein Kopplungsagent des Systems)</translation>
    </message>
    <message>
        <source>Bluetooth pairing refused: no pairing code is shown. Start pairing to pair a watch.</source>
        <translation>Bluetooth-Kopplung abgelehnt: Es wird kein Kopplungscode angezeigt. Starten Sie die Kopplung, um eine Uhr zu koppeln.</translation>
    </message>
    <message>
        <source>Confirm pairing on Apple Watch</source>
        <translation>Bestätigen Sie die Kopplung auf der Apple Watch</translation>
    </message>
    <message>
        <source>Pairing complete. Reconnect the watch.</source>
        <translation>Kopplung abgeschlossen. Verbinden Sie die Uhr erneut.</translation>
    </message>
    <message>
        <source>Pairing unavailable: the settings file cannot be written.</source>
        <translation>Kopplung nicht möglich: Die Einstellungsdatei kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Pairing failed. Reset pairing to retry.</source>
        <translation>Kopplung fehlgeschlagen. Setzen Sie die Kopplung zurück, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Enter this code on Apple Watch</source>
        <translation>Geben Sie diesen Code auf der Apple Watch ein</translation>
    </message>
    <message>
        <source>Pairing locked. Reset pairing to retry.</source>
        <translation>Kopplung gesperrt. Setzen Sie die Kopplung zurück, um es erneut zu versuchen.</translation>
    </message>
    <message>
        <source>Could not reset pairing</source>
        <translation>Kopplung konnte nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>Pairing reset. Start pairing on the watch.</source>
        <translation>Kopplung zurückgesetzt. Starten Sie die Kopplung auf der Uhr.</translation>
    </message>
    <message>
        <source>Service error: </source>
        <translation>Dienstfehler: </translation>
    </message>
    <message>
        <source>Advertising error: </source>
        <translation>Fehler beim Ankündigen: </translation>
    </message>
    <message>
        <source>Pairing not saved: the credential store refused the key (is the keyring locked?). Try again on the watch.</source>
        <translation>Kopplung nicht gespeichert: Der Schlüsselspeicher hat den Schlüssel abgelehnt (ist der Schlüsselbund gesperrt?). Versuchen Sie es auf der Uhr erneut.</translation>
    </message>
    <message>
        <source>Escape on “%1” cannot stop control: another program holds that keyboard. Escape on another keyboard still can; or use Emergency Stop, or disarm on the watch.</source>
        <translation>Escape auf „%1“ kann die Steuerung nicht anhalten: Ein anderes Programm belegt diese Tastatur. Escape auf einer anderen Tastatur kann es weiterhin; oder verwenden Sie den Nothalt oder beenden Sie die Steuerung auf der Uhr.</translation>
    </message>
    <message>
        <source>Escape cannot stop control: another program holds the keyboard “%1”. Control waits until it lets go.</source>
        <translation>Escape kann die Steuerung nicht anhalten: Ein anderes Programm belegt die Tastatur „%1“. Die Steuerung wartet, bis es sie freigibt.</translation>
    </message>
    <message numerus="yes">
        <source>Wrong code. %n attempt(s) left: enter the code on the watch again.</source>
        <translation>
            <numerusform>Falscher Code. Noch %n Versuch: Geben Sie den Code auf der Uhr erneut ein.</numerusform>
            <numerusform>Falscher Code. Noch %n Versuche: Geben Sie den Code auf der Uhr erneut ein.</numerusform>
        </translation>
    </message>
    <message>
        <source>Escape cannot stop control in this session: use the stop command, or disarm on the watch.</source>
        <translation>Escape kann die Steuerung in dieser Sitzung nicht anhalten: Verwenden Sie den Befehl stop oder beenden Sie die Steuerung auf der Uhr.</translation>
    </message>
</context>
<context>
    <name>StatusPanelWindow</name>
    <message>
        <source>Tavrin</source>
        <translation>Tavrin</translation>
    </message>
</context>
<context>
    <name>StepRow</name>
    <message>
        <source>Step %1: %2</source>
        <translation>Schritt %1: %2</translation>
    </message>
    <message>
        <source>, current</source>
        <translation>, aktuell</translation>
    </message>
</context>
<context>
    <name>UinputInputTrust</name>
    <message>
        <source>Asking the pointer service whether this user may have a pointer.</source>
        <translation>Der Zeigerdienst wird gefragt, ob dieser Benutzer einen Zeiger bekommen darf.</translation>
    </message>
    <message>
        <source>The pointer service refused: it makes a pointer only for the user logged in at the seat, in the session on screen. Log in at the seat itself (not over SSH or from a session in the background), or switch to your session.</source>
        <translation>Der Zeigerdienst hat abgelehnt: Er richtet einen Zeiger nur für den Benutzer ein, der am Arbeitsplatz selbst angemeldet ist, in der Sitzung auf dem Bildschirm. Melden Sie sich am Arbeitsplatz selbst an (nicht über SSH oder aus einer Sitzung im Hintergrund), oder wechseln Sie zu Ihrer Sitzung.</translation>
    </message>
    <message>
        <source>This user may not write to %1 and the pointer service is not installed. Install the package (tavrin-receiver) again: its pointer service makes the receiver&apos;s pointer devices.</source>
        <translation>Dieser Benutzer darf nicht in %1 schreiben, und der Zeigerdienst ist nicht installiert. Installieren Sie das Paket (tavrin-receiver) erneut: Sein Zeigerdienst richtet die Zeigergeräte des Empfängers ein.</translation>
    </message>
    <message>
        <source>%1 is missing: the uinput kernel module is not loaded. Run &quot;sudo modprobe uinput&quot;; the package loads it at every start from then on.</source>
        <translation>%1 fehlt: Das Kernelmodul uinput ist nicht geladen. Führen Sie „sudo modprobe uinput“ aus; das Paket lädt es danach bei jedem Start.</translation>
    </message>
    <message>
        <source>This user may not write to %1 and the system bus, where the pointer service answers, cannot be reached (%2). Start the receiver in your desktop session.</source>
        <translation>Dieser Benutzer darf nicht in %1 schreiben, und der Systembus, über den der Zeigerdienst antwortet, ist nicht erreichbar (%2). Starten Sie den Empfänger in Ihrer Desktop-Sitzung.</translation>
    </message>
    <message>
        <source>The pointer service failed: %1. Try again; if it keeps failing, &quot;journalctl -u tavrin-pointer-service&quot; says why.</source>
        <translation>Der Zeigerdienst ist fehlgeschlagen: %1. Versuchen Sie es erneut; wenn es weiter fehlschlägt, sagt „journalctl -u tavrin-pointer-service“, warum.</translation>
    </message>
</context>
<context>
    <name>WatchUsageGuide</name>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Using your watch off-wrist</source>
        <translation>Die Uhr in der Hand verwenden</translation>
    </message>
    <message>
        <source>To hold Apple Watch like a remote, make these changes on your watch. If you wear it on your wrist, you can keep Wrist Detection on.</source>
        <translation>Um die Apple Watch wie eine Fernbedienung zu halten, nehmen Sie diese Änderungen auf der Uhr vor. Wenn Sie sie am Handgelenk tragen, können Sie die Handgelenkerkennung eingeschaltet lassen.</translation>
    </message>
    <message>
        <source>Prevent locking when removed</source>
        <translation>Sperren beim Abnehmen verhindern</translation>
    </message>
    <message>
        <source>Settings → Passcode → Wrist Detection → Off. Then unlock your watch.</source>
        <translation>Einstellungen → Code → Handgelenkerkennung → Aus. Entsperren Sie dann Ihre Uhr.</translation>
    </message>
    <message>
        <source>Keep Tavrin on screen longer</source>
        <translation>Tavrin länger auf dem Bildschirm halten</translation>
    </message>
    <message>
        <source>Settings → General → Return to Clock → Tavrin → Custom → After 1 hour.</source>
        <translation>Einstellungen → Allgemein → Zurück zur Uhr → Tavrin → Eigene → Nach 1 Stunde.</translation>
    </message>
    <message>
        <source>Extend the wake duration</source>
        <translation>Aktivierungsdauer verlängern</translation>
    </message>
    <message>
        <source>Settings → Display &amp; Brightness → Wake Duration → Wake for 70 Seconds.</source>
        <translation>Einstellungen → Anzeige &amp; Helligkeit → Aktivierungsdauer → 70 Sekunden aktiv.</translation>
    </message>
    <message>
        <source>Return to Clock and Wake Duration do not prevent locking or keep the display lit for an hour.</source>
        <translation>„Zurück zur Uhr“ und „Aktivierungsdauer“ verhindern weder das Sperren, noch halten sie die Anzeige eine Stunde lang an.</translation>
    </message>
    <message>
        <source>Wrist Detection is a system-wide setting. Turning it off disables automatic locking and affects some health features. Turn it back on after handheld use.</source>
        <translation>Die Handgelenkerkennung ist eine systemweite Einstellung. Wenn Sie sie ausschalten, wird die automatische Sperre deaktiviert, und einige Gesundheitsfunktionen sind betroffen. Schalten Sie sie nach der Verwendung in der Hand wieder ein.</translation>
    </message>
</context>
<context>
    <name>X11InputTrust</name>
    <message>
        <source>No X display: DISPLAY is not set.</source>
        <translation>Keine X-Anzeige: DISPLAY ist nicht gesetzt.</translation>
    </message>
    <message>
        <source>The X display %1 does not answer.</source>
        <translation>Die X-Anzeige %1 antwortet nicht.</translation>
    </message>
    <message>
        <source>Cannot reach the X display %1.</source>
        <translation>Die X-Anzeige %1 ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>The X display %1 does not offer the XTEST extension.</source>
        <translation>Die X-Anzeige %1 bietet die XTEST-Erweiterung nicht an.</translation>
    </message>
</context>
<context>
    <name>tavrin::BluezAvailability</name>
    <message>
        <source>The Bluetooth service (bluetoothd) is not running.</source>
        <translation>Der Bluetooth-Dienst (bluetoothd) läuft nicht.</translation>
    </message>
    <message>
        <source>Start it with: sudo systemctl enable --now bluetooth</source>
        <translation>Starten Sie ihn mit: sudo systemctl enable --now bluetooth</translation>
    </message>
    <message>
        <source>No Bluetooth adapter was found.</source>
        <translation>Es wurde kein Bluetooth-Adapter gefunden.</translation>
    </message>
    <message>
        <source>Connect an adapter and check that it is listed by: bluetoothctl list</source>
        <translation>Schließen Sie einen Adapter an und prüfen Sie, ob er hier aufgeführt ist: bluetoothctl list</translation>
    </message>
    <message>
        <source>The Bluetooth adapter cannot advertise over Bluetooth LE.</source>
        <translation>Der Bluetooth-Adapter kann sich nicht über Bluetooth LE ankündigen.</translation>
    </message>
    <message>
        <source>Use an adapter with Bluetooth 4.0 (LE) or later.</source>
        <translation>Verwenden Sie einen Adapter mit Bluetooth 4.0 (LE) oder neuer.</translation>
    </message>
    <message>
        <source>The Bluetooth adapter is switched off.</source>
        <translation>Der Bluetooth-Adapter ist ausgeschaltet.</translation>
    </message>
    <message>
        <source>Switch Bluetooth on in the desktop&apos;s settings, or run: bluetoothctl power on</source>
        <translation>Schalten Sie Bluetooth in den Einstellungen der Arbeitsumgebung ein, oder führen Sie aus: bluetoothctl power on</translation>
    </message>
    <message>
        <source>Bluetooth is blocked (airplane mode or a radio switch).</source>
        <translation>Bluetooth ist gesperrt (Flugmodus oder Funkschalter).</translation>
    </message>
    <message>
        <source>Turn airplane mode off, or run: rfkill unblock bluetooth</source>
        <translation>Schalten Sie den Flugmodus aus, oder führen Sie aus: rfkill unblock bluetooth</translation>
    </message>
    <message>
        <source>This user may not use Bluetooth.</source>
        <translation>Dieser Benutzer darf Bluetooth nicht verwenden.</translation>
    </message>
    <message>
        <source>The system&apos;s D-Bus policy for bluetoothd must let this user call it; ask the administrator.</source>
        <translation>Die D-Bus-Richtlinie des Systems für bluetoothd muss diesem Benutzer den Zugriff erlauben; fragen Sie die Administration.</translation>
    </message>
</context>
<context>
    <name>tavrin::DesktopApplication</name>
    <message>
        <source>Show status</source>
        <translation>Status anzeigen</translation>
    </message>
    <message>
        <source>Setup &amp; settings</source>
        <translation>Einrichtung &amp; Einstellungen</translation>
    </message>
    <message>
        <source>Emergency Stop</source>
        <translation>Nothalt</translation>
    </message>
    <message>
        <source>Quit Tavrin</source>
        <translation>Tavrin beenden</translation>
    </message>
    <message>
        <source>Tavrin</source>
        <translation>Tavrin</translation>
    </message>
    <message>
        <source>Tavrin keeps running</source>
        <translation>Tavrin läuft weiter</translation>
    </message>
    <message>
        <source>Your watch can still move the pointer. Open Tavrin to quit.</source>
        <translation>Ihre Uhr kann den Zeiger weiter bewegen. Zum Beenden Tavrin öffnen.</translation>
    </message>
    <message>
        <source>No watch paired yet. Open Tavrin to pair or quit.</source>
        <translation>Noch keine Uhr gekoppelt. Tavrin öffnen zum Koppeln oder Beenden.</translation>
    </message>
</context>
<context>
    <name>tavrin::SettingsModel</name>
    <message>
        <source>Diagnostics saved to %1.</source>
        <translation>Diagnose gespeichert unter %1.</translation>
    </message>
    <message>
        <source>Diagnostics not saved: %1.</source>
        <translation>Diagnose nicht gespeichert: %1.</translation>
    </message>
    <message>
        <source>Diagnostics export cancelled.</source>
        <translation>Diagnose-Export abgebrochen.</translation>
    </message>
</context>
<context>
    <name>tavrin::SetupFlow</name>
    <message>
        <source>Start setup</source>
        <translation>Einrichtung starten</translation>
    </message>
    <message>
        <source>It works. Finish setup</source>
        <translation>Es funktioniert. Einrichtung abschließen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
</context>
</TS>
