#!/usr/bin/python3
"""What Orca says while the setup is walked by keyboard: each page's heading
when the page opens, the sheets by name, the licence texts. Orca runs with
a speech module that makes no sound; its debug log holds what it would say.
Run by accessibility-tree.sh inside a private session bus under Xvfb; skips
(exit 77) where Orca is not installed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SCENES = sys.argv[1]
if shutil.which("orca") is None:
    print("orca is not installed: skipped")
    sys.exit(77)

home = tempfile.mkdtemp(prefix="tavrin-orca-")
speech = os.path.join(home, ".config", "speech-dispatcher")
os.makedirs(os.path.join(speech, "modules"))
with open(os.path.join(speech, "speechd.conf"), "w") as conf:
    conf.write('AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n')
with open(os.path.join(speech, "modules", "silent.conf"), "w") as conf:
    conf.write('GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "silent"\n')
# Orca buffers its debug log; flushed line by line, it can be followed.
customizations = os.path.join(home, ".local", "share", "orca")
os.makedirs(customizations)
with open(os.path.join(customizations, "orca-customizations.py"), "w") as script:
    script.write("""from orca import debug
_println = debug.println
def _flushed(*arguments, **options):
    _println(*arguments, **options)
    if debug.debugFile:
        debug.debugFile.flush()
debug.println = _flushed
""")
log = os.path.join(home, "orca.log")
environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"))
orca = subprocess.Popen(["orca", "--debug-file=" + log], env=environment,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
scenes = None
failures = []


def spoken():
    try:
        with open(log, errors="replace") as text:
            return [line.split("SPEECH OUTPUT: ", 1)[1] for line in text if "SPEECH OUTPUT: " in line]
    except FileNotFoundError:
        return []


def said(words, since, timeout=20):
    """Whether Orca says `words` (or one of a tuple of them) after its
    `since`-th utterance."""
    choices = words if isinstance(words, tuple) else (words,)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if any(choice in line for line in spoken()[since:] for choice in choices):
            return True
        if orca.poll() is not None:
            return False
        time.sleep(0.05)
    return False


def settle(quiet=0.7, timeout=15):
    """Until Orca's log stops growing: it has dealt with every event so far."""
    end = time.monotonic() + timeout
    size, since = -1, time.monotonic()
    while time.monotonic() < end:
        now = os.path.getsize(log) if os.path.exists(log) else 0
        if now != size:
            size, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.05)


def send(command, expect_words):
    settle()
    before = len(spoken())
    scenes.stdin.write(command + "\n")
    scenes.stdin.flush()
    answer = scenes.stdout.readline().strip()
    if not answer.startswith(("shown", "pressed")):
        raise SystemExit(f"scenes program answered '{answer}' to {command}")
    if not said(expect_words, before):
        failures.append(f"after '{command}' Orca never said '{expect_words}'; it said: {spoken()[before:]}")


try:
    if not said("Screen reader on.", 0, timeout=30):
        raise SystemExit(f"Orca did not start: {spoken()}")
    scenes = subprocess.Popen([SCENES], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    send("welcome", "Your wrist. Your cursor. heading")
    # Orca 43 (Debian 12) and 48 (Debian 13) word a push button and a text
    # panel each their own way; 48 reads the panel's texts after its name.
    send("key Tab", ("Start setup push button", "Start setup button"))
    send("key Return", "Allow your watch to connect heading")
    send("licences", "Open Source Licenses dialog")
    send("key Tab", ("Licence texts panel", "Licence texts Tavrin uses code developed by"))
    send("reset", "Reset Tavrin pairing? dialog")
finally:
    if scenes is not None:
        scenes.stdin.close()
        scenes.wait(timeout=10)
    orca.terminate()
    orca.wait(timeout=10)
    shutil.rmtree(home, ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("Orca said what each step shows")
