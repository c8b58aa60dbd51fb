/*
 * Turns JSON commands into actions on the running game and JSON answers about its state.
 * HandleLine parses one line and Handle finds the function for its "cmd" in the Commands table,
 * which reads its arguments through Fields and returns the members of the answer. Handle merges
 * those over {"ok": true}; a CommandError thrown on the way becomes an answer with ok false, and
 * the session goes on. Touches, typing and keys are followed by one Engine::Step, so the next
 * command meets the game after that input. Run repeats this until the input ends or a quit is
 * asked for.
 */
#include "Automation.h"

#include <istream>
#include <map>
#include <ostream>

#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "hosted/Backend.h"
#include "ui/Ui.h"

using nlohmann::json;

namespace {

// The length of the single frame stepped after a touch, typed text or a key; "advance" takes its
// own frame rate instead.
constexpr double kFrame = 1.0 / 60.0;

// Carries a message meant for the sender of the command. Handle passes it on as it is, while any
// other exception gets the prefix "the command failed: ".
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// The fields of one command, read with this protocol's own errors: a field of the wrong type
/// names the field and the type it must have.
class Fields {
public:
    // Keeps a reference, so the command must outlive this object. Handle builds it for the length
    // of one call only.
    explicit Fields(const json& cmd) : cmd_(cmd) {}

    // A key whose value is null counts as present: the typed readers then refuse it instead of
    // using their fallback.
    bool Has(const char* key) const { return cmd_.contains(key); }

    // The fallback stands in for a missing key only; a key with the wrong type still throws.
    std::string Text(const char* key, const std::string& fallback) const {
        if (!Has(key)) return fallback;
        return RequiredText(key);
    }
    std::string RequiredText(const char* key) const {
        const json& v = Need(key);
        if (!v.is_string()) throw CommandError(Quoted(key) + " must be a text");
        return v.get<std::string>();
    }
    double Number(const char* key, double fallback) const {
        if (!Has(key)) return fallback;
        return RequiredNumber(key);
    }
    double RequiredNumber(const char* key) const {
        const json& v = Need(key);
        if (!v.is_number()) throw CommandError(Quoted(key) + " must be a number");
        return v.get<double>();
    }
    int Int(const char* key, int fallback) const {
        if (!Has(key)) return fallback;
        const json& v = cmd_[key];
        // The range is tested in 64 bits before the value is narrowed to int, so 4294967297 is
        // refused rather than wrapped to 1. A number written as 1280.0 is a floating-point value
        // in JSON and is refused too.
        if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 100000)
            throw CommandError(Quoted(key) + " must be a whole number from 1 to 100000");
        return v.get<int>();
    }
    bool Flag(const char* key, bool fallback) const {
        if (!Has(key)) return fallback;
        const json& v = cmd_[key];
        if (!v.is_boolean()) throw CommandError(Quoted(key) + " must be true or false");
        return v.get<bool>();
    }
    const json& Raw(const char* key) const { return Need(key); }

private:
    const json& Need(const char* key) const {
        // The const operator[] of the JSON library must not be used with a missing key, so the
        // presence check has to come first.
        if (!Has(key)) throw CommandError("missing " + Quoted(key));
        return cmd_[key];
    }
    static std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

    const json& cmd_;
};

/// What a command may change besides the game: the program's wait before frames, the end of
/// the session.
struct Session {
    // Both members refer to the Automation object itself: a command that sets quit changes quit_
    // there, which Run reads before its next line.
    const std::function<void()>& beforeFrame;
    bool& quit;
};

using Command = json (*)(const Fields& f, Session& s);

// Never returns null: a path that finds nothing throws, so callers use the result unchecked.
GameObject* Need(const Fields& f) {
    const std::string path = f.RequiredText("path");
    GameObject* o = GameObject::FindByPath(path);
    if (!o) throw CommandError("no object at path: " + path);
    return o;
}

// The object's own Text wins over one further down, so a button whose label is a child object is
// described with that label. Null when there is neither.
Text* TextOf(GameObject* o) {
    if (auto* t = o->GetComponent<Text>()) return t;
    return o->GetComponentInChildren<Text>(false);
}

json Describe(GameObject* o) {
    json j;
    j["name"] = o->name;
    j["path"] = o->Path();
    j["active"] = o->activeInHierarchy();
    j["activeSelf"] = o->activeSelf();
    if (auto* t = TextOf(o)) j["text"] = t->text;
    // A Button is preferred to an InputField on the same object; with neither, the answer has no
    // "interactable" at all.
    if (auto* b = o->GetComponent<Button>())
        j["interactable"] = b->interactable;
    else if (auto* f = o->GetComponent<InputField>())
        j["interactable"] = f->interactable;
    j["scale"] = {o->transform.localScale.x, o->transform.localScale.y};
    if (auto* img = o->GetComponent<Image>()) {
        j["sprite"] = img->sprite;
        j["fillAmount"] = img->fillAmount;
        j["catchesTouches"] = img->raycastTarget;
    }
    Rect r = o->WorldRect();
    j["rect"] = {r.x, r.y, r.w, r.h};
    // Starts as an empty array, so that an object without children answers [] and not null.
    json kids = json::array();
    for (auto& c : o->children()) kids.push_back(c->name);
    j["children"] = kids;
    json comps = json::array();
    for (auto& c : o->components()) comps.push_back(c->TypeName());
    j["components"] = comps;
    return j;
}

// Shorter than Describe: empty lists are left out, and "text" is only the object's own, since a
// child's text appears at the child. "active" is the object's own switch, so it can be true below
// an inactive parent.
json Tree(GameObject* o) {
    json j;
    j["name"] = o->name;
    j["active"] = o->activeSelf();
    if (auto* t = o->GetComponent<Text>()) j["text"] = t->text;
    json comps = json::array();
    for (auto& c : o->components()) comps.push_back(c->TypeName());
    if (!comps.empty()) j["components"] = comps;
    json kids = json::array();
    for (auto& c : o->children())
        if (!c->IsDestroyed()) kids.push_back(Tree(c.get()));
    if (!kids.empty()) j["children"] = kids;
    return j;
}

// Lists each object before its descendants and leaves out the root passed in. A destroyed object
// is skipped together with everything below it.
void Collect(GameObject* o, std::vector<GameObject*>& out) {
    for (auto& c : o->children()) {
        if (c->IsDestroyed()) continue;
        out.push_back(c.get());
        Collect(c.get(), out);
    }
}

// Scene objects come before persistent ones; this order decides which component InspectComponent
// finds first.
std::vector<GameObject*> AllObjects() {
    std::vector<GameObject*> out;
    Collect(Engine::SceneRoot(), out);
    Collect(Engine::PersistentRoot(), out);
    return out;
}

json PrefValue(const PlayerPrefs::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    // Widening shows the exact float: a stored 0.1f is answered as 0.10000000149011612.
    if (auto* f = std::get_if<float>(&v)) return static_cast<double>(*f);
    return std::get<std::string>(v);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// ---- the commands ------------------------------------------------------------------------

json Load(const Fields& f, Session&) {
    const std::string scene = f.RequiredText("scene");
    // Checked before loading, so a mistyped name leaves the current scene in place and the answer
    // lists the valid ones.
    if (!Engine::HasScene(scene))
        throw CommandError("unknown scene: " + scene + " (scenes: " + Joined(Engine::SceneNames()) + ")");
    Engine::LoadScene(scene);
    // Finishes the end-of-frame work before the answer, without stepping a frame; the scene name
    // is then read back from the engine, not echoed from the request.
    Engine::FlushEndOfFrame();
    return {{"scene", Engine::ActiveSceneName()}};
}

json Scene(const Fields&, Session&) { return {{"scene", Engine::ActiveSceneName()}}; }

/// `tap`, `press` and `release`: a touch at an object's centre or at x, y (screen reference
/// units from the top-left corner), landing on whatever catches touches there.
json Touch(const Fields& f, bool down, bool up) {
    float x, y;
    GameObject* target = nullptr;
    // One coordinate is enough to choose this branch, and the other is then required: {"x": 10}
    // fails with a missing "y". A "path" given beside coordinates is ignored.
    if (f.Has("x") || f.Has("y")) {
        x = static_cast<float>(f.RequiredNumber("x"));
        y = static_cast<float>(f.RequiredNumber("y"));
    } else {
        GameObject* o = Need(f);
        if (!o->activeInHierarchy()) throw CommandError("object is not active: " + o->Path());
        target = o;
        Vec2 p = o->WorldCenter();
        x = p.x;
        y = p.y;
    }
    GameObject* hit = Engine::HitTest(x, y);
    // Whether the touch lands on the object itself (or a child of it), not on something that
    // covers it.
    bool reached = hit != nullptr;
    if (target) {
        reached = false;
        // Walks up from what was hit. A hit on a button's label passes the button on the way and
        // counts as reached; a panel covering the button has other ancestors and does not. For a
        // touch by coordinates, reaching anything at all is enough.
        for (GameObject* p = hit; p; p = p->parent())
            if (p == target) reached = true;
    }
    json out{{"reached", reached}};
    // Read before the touch: what it lands on may remove itself at the end of the frame.
    out["hit"] = hit ? json(hit->Path()) : json(nullptr);
    // A tap queues both halves before the one step, so they belong to the same frame. A press
    // queues only the first and leaves the other to a later "release".
    if (down) Engine::QueuePointerDown(x, y);
    if (up) Engine::QueuePointerUp(x, y);
    Engine::Step(kFrame);
    if (!hit) {
        // Set in the answer rather than thrown, so that "reached" and "hit" are still reported;
        // Handle's merge lets this false replace its true. The frame has been stepped by then.
        out["ok"] = false;
        out["error"] = "nothing catches touches there";
    }
    return out;
}
json Tap(const Fields& f, Session&) { return Touch(f, true, true); }
json Press(const Fields& f, Session&) { return Touch(f, true, false); }
json Release(const Fields& f, Session&) { return Touch(f, false, true); }

json Type(const Fields& f, Session&) {
    GameObject* o = Need(f);
    auto* field = o->GetComponent<InputField>();
    if (!field) throw CommandError("not an input field: " + o->Path());
    if (!field->interactable) throw CommandError("input field is not interactable");
    const std::string text = f.Text("text", "");
    const bool submit = f.Flag("submit", true);
    field->isFocused = true;
    field->SetTextFromInput(text);
    // With "submit" false the edit is left open, so a later "type" can replace the text before it
    // is ended.
    if (submit) field->EndEdit();
    Engine::Step(kFrame);
    return {{"text", field->text}};
}

json Key(const Fields& f, Session&) {
    const std::string name = f.RequiredText("key");
    // Read only after ParseKey has succeeded, which is why it has no starting value.
    KeyCode key;
    if (!Input::ParseKey(name, key))
        throw CommandError("unknown key: " + name + " (keys: " + Joined(Input::KeyNames()) + ")");
    Engine::QueueKey(key);
    Engine::Step(kFrame);
    return json::object();
}

json Advance(const Fields& f, Session& s) {
    const double seconds = f.Number("seconds", 0.0);
    const double fps = f.Number("fps", 60.0);
    // Written as a negated comparison so that NaN, which fails every comparison, is refused as
    // well. The upper limit is seven days, 7 * 86400 = 604800 seconds.
    if (!(seconds >= 0) || seconds > 86400 * 7) throw CommandError("\"seconds\" must be 0 .. 604800");
    if (!(fps > 0) || fps > 1000) throw CommandError("\"fps\" must be above 0, at most 1000");
    if (s.beforeFrame) {
        // Rounds to the nearest whole frame: 0.01 s at 60 fps gives 0.6 + 0.5 = 1.1, so one frame,
        // while 0.008 s gives 0.98 and none. The limits above keep the count at 604800000 or less,
        // which fits a 32-bit long.
        const long frames = static_cast<long>(seconds * fps + 0.5);
        for (long i = 0; i < frames; ++i) {
            // Called ahead of the step, so that whatever the hook brings in is there for that
            // frame.
            s.beforeFrame();
            Engine::Step(1.0 / fps);
        }
    } else {
        Engine::Advance(seconds, fps);
    }
    return {{"time", Time::time}};
}

json SetClock(const Fields& f, Session&) {
    // With "system" true, a "time" in the same command is not read.
    if (f.Flag("system", false)) {
        Clock::UseSystem();
    } else {
        auto t = DateTime::Parse(f.Text("time", ""));
        if (!t) throw CommandError("\"time\" must read like 2026-12-23T09:22:10+01:00");
        Clock::Set(*t);
    }
    return {{"now", DateTime::ToText(Clock::Now())}};
}

json Seed(const Fields& f, Session&) {
    const json& v = f.Raw("seed");
    // Parsed text stores a non-negative integer as unsigned, but a command built in code may hold
    // it as signed, so both forms are accepted. -1 and 1.0 are refused.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
        throw CommandError("\"seed\" must be a whole number from 0 to 18446744073709551615");
    Random::Seed(v.get<uint64_t>());
    return json::object();
}

json SetScreen(const Fields& f, Session&) {
    // A side left out keeps its present value, so a command with neither only reports the size.
    Screen::width = f.Int("width", Screen::width);
    Screen::height = f.Int("height", Screen::height);
    return {{"width", Screen::width}, {"height", Screen::height}};
}

json Query(const Fields& f, Session&) { return {{"object", Describe(Need(f))}}; }

json SceneTree(const Fields&, Session&) {
    json roots = json::array();
    // Starts at the scene root, so persistent objects are not in this tree, although Find and
    // InspectComponent search them too.
    for (auto& ch : Engine::SceneRoot()->children())
        if (!ch->IsDestroyed()) roots.push_back(Tree(ch.get()));
    return {{"scene", Engine::ActiveSceneName()}, {"tree", roots}};
}

json Find(const Fields& f, Session&) {
    const bool byName = f.Has("name");
    if (!byName && !f.Has("text")) throw CommandError("find needs \"name\" or \"text\"");
    // "name" wins when both are given. The match is exact, and finding nothing is a success with
    // an empty list.
    const std::string want = byName ? f.RequiredText("name") : f.RequiredText("text");
    json paths = json::array();
    for (GameObject* o : AllObjects()) {
        if (byName && o->name == want) paths.push_back(o->Path());
        if (!byName)
            if (auto* t = o->GetComponent<Text>(); t && t->text == want) paths.push_back(o->Path());
    }
    return {{"paths", paths}};
}

json InspectComponent(const Fields& f, Session&) {
    const std::string type = f.RequiredText("component");
    std::vector<GameObject*> where;
    // A path limits the search to that one object, not its children. Without it, the first match
    // in AllObjects order is answered and later ones are passed over.
    if (f.Has("path"))
        where.push_back(Need(f));
    else
        where = AllObjects();
    for (GameObject* o : where)
        for (auto& comp : o->components())
            if (comp->TypeName() == type) {
                json fields = json::object();
                comp->Inspect(fields);
                return {{"path", o->Path()}, {"fields", fields}};
            }
    throw CommandError("no component named " + type);
}

json Prefs(const Fields& f, Session&) {
    if (f.Has("key")) {
        auto& all = PlayerPrefs::All();
        auto it = all.find(f.RequiredText("key"));
        // A key that is not stored answers null and still succeeds.
        return {{"value", it == all.end() ? json(nullptr) : PrefValue(it->second)}};
    }
    json all = json::object();
    for (auto& [k, v] : PlayerPrefs::All()) all[k] = PrefValue(v);
    return {{"prefs", all}};
}

json Logs(const Fields&, Session&) {
    json lines = json::array();
    for (auto& l : Log::Take()) lines.push_back({{"level", Log::LevelName(l.level)}, {"text", l.text}});
    return {{"lines", lines}};
}

json Audio(const Fields&, Session&) {
    json events = json::array();
    for (auto& e : AudioEvents::Take()) {
        // Whatever is not one of the three named kinds is reported as "volume", so a kind added to
        // the enum needs its own branch here.
        const char* kind = e.kind == AudioEvent::Kind::Play      ? "play"
                           : e.kind == AudioEvent::Kind::OneShot ? "oneshot"
                           : e.kind == AudioEvent::Kind::Stop    ? "stop"
                                                                 : "volume";
        events.push_back({{"kind", kind}, {"source", e.source}, {"clip", e.clip}, {"volume", e.volume}});
    }
    return {{"events", events}};
}

json Cloud(const Fields&, Session&) {
    json writes = json::array();
    // The list is read without being emptied, so each call answers all writes since the database
    // was created. With another database installed it is empty.
    if (auto* db = Backend::LocalDatabase())
        for (auto& w : db->writes) writes.push_back({{"path", w.path}, {"value", w.value}});
    return {{"writes", writes}};
}

json SignIn(const Fields& f, Session&) {
    // Offline runs have no sign-in service: the stand-in account is signed in directly.
    auto* auth = Backend::LocalAuth();
    if (!auth) throw CommandError("the sign-in is a real service in this run");
    // Set directly, without a sign-in call: no completion is queued, and a pending failNext stays
    // for the next real attempt.
    auth->userId = f.Text("id", "local-player");
    auth->displayName = f.Text("name", "");
    return {{"id", auth->userId}};
}

json Quit(const Fields&, Session& s) {
    // Only raises the flag; this command's own answer is still written before Run stops.
    s.quit = true;
    return json::object();
}

const std::map<std::string, Command>& Commands() {
    // Built once, on first use. The map keeps its keys sorted, so the list in the "unknown
    // command" error is alphabetical.
    static const std::map<std::string, Command> table = {
        {"load", Load},      {"scene", Scene},      {"tap", Tap},
        {"press", Press},    {"release", Release},  {"type", Type},
        {"key", Key},        {"advance", Advance},  {"clock", SetClock},
        {"seed", Seed},      {"screen", SetScreen}, {"query", Query},
        {"tree", SceneTree}, {"find", Find},        {"inspect", InspectComponent},
        {"prefs", Prefs},    {"logs", Logs},        {"audio", Audio},
        {"cloud", Cloud},    {"signin", SignIn},    {"quit", Quit},
    };
    return table;
}

}  // namespace

std::string Automation::HandleLine(const std::string& line) {
    // With exceptions switched off, the parser marks bad input as discarded instead of throwing.
    json cmd = json::parse(line, nullptr, false);
    if (cmd.is_discarded()) return json{{"ok", false}, {"error", "bad JSON"}}.dump();
    return Handle(cmd).dump();
}

json Automation::Handle(const json& cmd) {
    try {
        // The order matters: the lookup of "cmd" is reached only once the value is known to be an
        // object that has it.
        if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string())
            throw CommandError("a command is an object with a \"cmd\" text");
        const std::string name = cmd["cmd"];
        auto it = Commands().find(name);
        if (it == Commands().end()) {
            std::vector<std::string> names;
            for (auto& [n, fn] : Commands()) names.push_back(n);
            throw CommandError("unknown command: " + name + " (commands: " + Joined(names) + ")");
        }
        Session session{beforeFrame, quit_};
        json out{{"ok", true}};
        // The command's members replace those already there, which is how Touch turns "ok" to
        // false.
        out.update(it->second(Fields(cmd), session));
        return out;
    } catch (const CommandError& e) {
        return {{"ok", false}, {"error", e.what()}};
    } catch (const std::exception& e) {
        // Nothing of the game is expected to throw here; the session goes on all the same.
        return {{"ok", false}, {"error", std::string("the command failed: ") + e.what()}};
    }
}

int Automation::Run(std::istream& in, std::ostream& out) {
    std::string line;
    // Both quit conditions are tested before reading, so the loop does not wait for another line
    // after a quit.
    while (!quit_ && !Application::QuitRequested() && std::getline(in, line)) {
        // Blank lines get no answer, including one holding only the carriage return of a Windows
        // line ending.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        out << HandleLine(line) << '\n';
        // A program driving this through a pipe waits for each answer before sending more, so none
        // may stay in the buffer.
        out.flush();
    }
    return 0;
}
