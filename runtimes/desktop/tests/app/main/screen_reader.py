"""A screen reader's side of the window tests: reads one process's accessible tree through the
AT-SPI client library, acts on it and listens to its events, as assistive technology does.

    screen_reader.py audit PID [ROLE=NAME...]
        For the page shown and then the page each named control opens, every control (whatever acts:
        it has an action or takes text) must have a name, a control's role, a role and name no
        other control of the same named region (a grouping, else the page) has, and be reached by
        Tab. Prints each fault; exits 1 on any.
    screen_reader.py steps PID FILE
        Runs the steps of FILE, one a line, its fields between "|":
            press|ROLE=NAME               the first action of that control
            focus|ROLE=NAME               moves the focus to it
            key|KEY...                    keys pressed in the window (xdotool's names)
            type|TEXT                     text typed into the window
            expect|EVENT|ROLE=NAME        an event of that type (a prefix) from that object comes
                                          within a few seconds of the step before
            text|ROLE=NAME|CARET|TEXT     the object's text interface: its caret offset and its
                                          whole text, and the text from each offset to the end
            shows|TEXT                    a shown object's name or text holds TEXT within a while
            absent|TEXT                   once the page settles, no shown object's name or text
                                          holds TEXT (case aside)
        Exits 1 at the first step that fails, with the events seen.
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONTROL_ROLES = {
    "push button", "toggle button", "link", "check box", "radio button", "slider",
    "combo box", "page tab", "menu item", "check menu item", "radio menu item", "list item",
    "table cell", "text", "entry", "password text", "spin button", "switch",
}
# Actions every focusable object has: they are no sign that it acts.
PASSIVE_ACTIONS = {"SetFocus", "setfocus", "Set Focus"}


def pump(seconds):
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.01)


def find_app(pid, bound=60):
    deadline = time.time() + bound
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        pump(0.3)
    sys.exit("no accessible application for process %d" % pid)


def label_of(node):
    try:
        return "%s=%s" % (node.getRoleName(), node.name or "")
    except Exception:
        return "(gone)"


def actions_of(node):
    try:
        a = node.queryAction()
        return [a.getName(i) for i in range(a.nActions)]
    except Exception:
        return []


def editable(node):
    try:
        return node.getState().contains(pyatspi.STATE_EDITABLE)
    except Exception:
        return False


def walk(node, out, depth=0):
    try:
        kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    out.append(node)
    for kid in kids:
        if kid is not None and depth < 80:
            walk(kid, out, depth + 1)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def nodes(app):
    out = []
    walk(app, out)
    return out


def find(app, wanted, bound=20):
    deadline = time.time() + bound
    while time.time() < deadline:
        for node in nodes(app):
            if label_of(node) == wanted:
                return node
        pump(0.3)
    return None


def settled(app):
    """The tree once two readings half a second apart agree."""
    last = None
    for _ in range(40):
        now = [label_of(n) for n in nodes(app)]
        if now == last:
            return
        last = now
        pump(0.5)


def shown_texts(app):
    """The names and texts of every shown object: what a reader can hear of the page."""
    out = []
    for node in nodes(app):
        if not showing(node):
            continue
        try:
            if node.name:
                out.append(node.name)
            t = node.queryText()
            if t.characterCount:
                out.append(t.getText(0, -1))
        except Exception:
            pass
    return out


def program_window(pid):
    """The program's shown window: looked up each time, as Qt makes the window anew when a page
    first needs OpenGL (a globe, a web view)."""
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True, check=False).stdout.split()
    return found[0] if found else "0"


def xdotool(pid, *args):
    window = program_window(pid)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    subprocess.run(["xdotool", args[0], "--window", window, *args[1:]], check=False)


def press(node):
    names = actions_of(node)
    a = node.queryAction()
    for i, name in enumerate(names):
        if name not in PASSIVE_ACTIONS:
            a.doAction(i)
            return True
    return False


class Events:
    def __init__(self, pid):
        self.pid = pid
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, "object", "focus")
        # The program learns of the listener over the bus before it sends these events.
        pump(1.5)

    def on_event(self, event):
        try:
            if event.host_application.get_process_id() != self.pid:
                return
        except Exception:
            pass
        self.seen.append((event.type, label_of(event.source), event.detail1))

    def mark(self):
        return len(self.seen)

    def wait(self, since, prefix, source, bound=8):
        deadline = time.time() + bound
        while time.time() < deadline:
            for kind, label, _ in self.seen[since:]:
                if kind.startswith(prefix) and (source is None or label == source):
                    return True
            pump(0.1)
        return False


def controls(app):
    out = []
    for node in nodes(app):
        acts = [a for a in actions_of(node) if a not in PASSIVE_ACTIONS]
        if (acts or editable(node)) and showing(node):
            out.append(node)
    return out


def tab_reached(app, wanted):
    """What takes the focus as Tab is pressed again and again (twice round the wanted controls at
    most, as focus may start anywhere among them)."""
    pid = app.get_process_id()
    events = Events(pid)
    since = events.mark()
    window = program_window(pid)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
    reached = set()
    for _ in range(2 * len(wanted) + 8):
        subprocess.run(["xdotool", "key", "--window", window, "Tab"], check=False)
        pump(0.08)
        for kind, label, detail in events.seen[since:]:
            if kind.startswith("focus") or (kind.startswith("object:state-changed:focused") and detail == 1):
                reached.add(label)
        since = len(events.seen)
        if wanted <= reached:
            break
    pyatspi.Registry.deregisterEventListener(events.on_event, "object", "focus")
    return reached


def region_of(node):
    """The name of the nearest named grouping around the node, which a reader says on entering it."""
    try:
        up = node.parent
        while up is not None and up.getRoleName() not in ("frame", "application"):
            if up.getRoleName() in ("grouping", "panel") and (up.name or "").strip():
                return up.name
            up = up.parent
    except Exception:
        pass
    return ""


def audit_page(app, page):
    faults = []
    found = controls(app)
    seen = {}
    for node in found:
        label = label_of(node)
        region = region_of(node)
        role = node.getRoleName()
        if not (node.name or "").strip():
            faults.append("%s: a %s without a name" % (page, role))
        if role not in CONTROL_ROLES:
            faults.append("%s: %s acts (%s) but is not a control" % (page, label, ",".join(actions_of(node))))
        seen[(region, label)] = seen.get((region, label), 0) + 1
    for (region, label), n in seen.items():
        if n > 1:
            faults.append("%s: %d controls read %s%s" % (page, n, label, " in " + region if region else ""))
    reached = tab_reached(app, {label_of(node) for node in found})
    print("%s: %d controls, %d reached by Tab" % (page, len(found), len(reached)), file=sys.stderr)
    for node in found:
        label = label_of(node)
        if label not in reached:
            faults.append("%s: Tab never reaches %s" % (page, label))
    return faults


def audit(pid, openers):
    app = find_app(pid)
    # The first page is drawn once the first opener shows (a page may compile first).
    if openers:
        find(app, openers[0], bound=90)
    settled(app)
    faults = audit_page(app, "first page")
    for opener in openers:
        node = find(app, opener)
        if node is None:
            faults.append("no %s to open a page with" % opener)
            continue
        press(node)
        pump(1.0)
        settled(app)
        faults += audit_page(app, opener)
    print("\n".join(faults))
    return 1 if faults else 0


def steps(pid, file):
    app = find_app(pid)
    settled(app)
    events = Events(pid)
    since = events.mark()
    for line in open(file, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip():
            continue
        verb, _, rest = line.partition("|")
        if verb in ("focus", "press", "key", "type"):
            # Acting on a page still arriving would race its next frame.
            settled(app)
        if verb == "focus":
            node = find(app, rest)
            acts = actions_of(node) if node is not None else []
            if "SetFocus" not in acts:
                print("nothing to focus: %s" % rest)
                return 1
            node.queryAction().doAction(acts.index("SetFocus"))
            pump(0.5)
            since = events.mark()
        elif verb == "press":
            node = find(app, rest, bound=90)
            # Marked first: the client library hands over events that come during its calls.
            since = events.mark()
            if node is None or not press(node):
                print("no control to press: %s" % rest)
                return 1
        elif verb == "key":
            since = events.mark()
            xdotool(pid, "key", *rest.split("|"))
        elif verb == "type":
            since = events.mark()
            xdotool(pid, "type", "--delay", "20", rest)
        elif verb == "expect":
            kind, _, source = rest.partition("|")
            if not events.wait(since, kind, source or None):
                print("no %s from %s after the step before; events seen:" % (kind, source))
                print("\n".join("%s %s %s" % e for e in events.seen[since:]))
                return 1
        elif verb == "text":
            who, caret, text = rest.split("|", 2)
            node = find(app, who)
            if node is None:
                print("no %s" % who)
                return 1
            deadline = time.time() + 8
            while True:
                try:
                    t = node.queryText()
                    got = (t.caretOffset, t.getText(0, -1))
                    tails = [t.getText(i, t.characterCount) for i in range(t.characterCount)]
                except NotImplementedError:
                    print("%s has no text interface" % who)
                    return 1
                if got == (int(caret), text) or time.time() > deadline:
                    break
                pump(0.2)
            if got != (int(caret), text):
                print("%s reads caret %d, %r" % (who, got[0], got[1]))
                return 1
            if tails != [text[i:] for i in range(len(text))]:
                print("%s reads from its offsets %r" % (who, tails))
                return 1
        elif verb == "shows":
            deadline = time.time() + 30
            while not any(rest in t for t in shown_texts(app)):
                if time.time() > deadline:
                    print("nothing shown holds %r; shown: %r" % (rest, shown_texts(app)))
                    return 1
                pump(0.3)
        elif verb == "absent":
            settled(app)
            found = [t for t in shown_texts(app) if rest.lower() in t.lower()]
            if found:
                print("shown: %r" % found)
                return 1
        else:
            print("unknown step: %s" % line)
            return 1
    return 0


if __name__ == "__main__":
    command, pid = sys.argv[1], int(sys.argv[2])
    if command == "audit":
        sys.exit(audit(pid, sys.argv[3:]))
    sys.exit(steps(pid, sys.argv[3]))
