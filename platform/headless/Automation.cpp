#include "Automation.h"

#include <istream>
#include <ostream>

#include "hosted/Backend.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "ui/Ui.h"

using nlohmann::json;

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

GameObject* Need(const json& cmd) {
    if (!cmd.contains("path") || !cmd["path"].is_string()) throw CommandError("missing \"path\"");
    const std::string path = cmd["path"];
    GameObject* o = GameObject::FindByPath(path);
    if (!o) throw CommandError("no object at path: " + path);
    return o;
}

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
    json kids = json::array();
    for (auto& c : o->children()) kids.push_back(c->name);
    j["children"] = kids;
    json comps = json::array();
    for (auto& c : o->components()) comps.push_back(c->TypeName());
    j["components"] = comps;
    return j;
}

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

void Collect(GameObject* o, std::vector<GameObject*>& out) {
    for (auto& c : o->children()) {
        if (c->IsDestroyed()) continue;
        out.push_back(c.get());
        Collect(c.get(), out);
    }
}

std::vector<GameObject*> AllObjects() {
    std::vector<GameObject*> out;
    Collect(Engine::SceneRoot(), out);
    Collect(Engine::PersistentRoot(), out);
    return out;
}

json PrefValue(const PlayerPrefs::Value& v) {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) return static_cast<double>(*f);
    return std::get<std::string>(v);
}

void TapAt(float x, float y) {
    Engine::QueuePointerDown(x, y);
    Engine::QueuePointerUp(x, y);
    Engine::Step(kFrame);
}

}  // namespace

std::string Automation::HandleLine(const std::string& line) {
    json cmd = json::parse(line, nullptr, false);
    if (cmd.is_discarded()) return json{{"ok", false}, {"error", "bad JSON"}}.dump();
    return Handle(cmd).dump();
}

json Automation::Handle(const json& cmd) {
    try {
        if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string())
            throw CommandError("a command is an object with a \"cmd\" text");
        const std::string c = cmd["cmd"];
        json out{{"ok", true}};

        if (c == "load") {
            const std::string scene = cmd.value("scene", "");
            if (!Engine::HasScene(scene)) throw CommandError("unknown scene: " + scene);
            Engine::LoadScene(scene);
            Engine::FlushEndOfFrame();
            out["scene"] = Engine::ActiveSceneName();
        } else if (c == "tap" || c == "press" || c == "release") {
            float x, y;
            GameObject* target = nullptr;
            if (cmd.contains("x") && cmd.contains("y")) {
                x = cmd["x"].get<float>();
                y = cmd["y"].get<float>();
            } else {
                GameObject* o = Need(cmd);
                if (!o->activeInHierarchy()) throw CommandError("object is not active: " + o->Path());
                target = o;
                Vec2 p = o->WorldCenter();
                x = p.x;
                y = p.y;
            }
            GameObject* hit = Engine::HitTest(x, y);
            // Whether the touch lands on the object itself (or a child of it), not on
            // something that covers it.
            bool reached = hit != nullptr;
            if (target) {
                reached = false;
                for (GameObject* p = hit; p; p = p->parent())
                    if (p == target) reached = true;
            }
            out["reached"] = reached;
            // Read before the touch: what it lands on may remove itself at the end of the frame.
            out["hit"] = hit ? json(hit->Path()) : json(nullptr);
            if (c == "tap")
                TapAt(x, y);
            else {
                if (c == "press")
                    Engine::QueuePointerDown(x, y);
                else
                    Engine::QueuePointerUp(x, y);
                Engine::Step(kFrame);
            }
            if (!hit) {
                out["ok"] = false;
                out["error"] = "nothing catches touches there";
            }
        } else if (c == "type") {
            GameObject* o = Need(cmd);
            auto* f = o->GetComponent<InputField>();
            if (!f) throw CommandError("not an input field: " + o->Path());
            if (!f->interactable) throw CommandError("input field is not interactable");
            f->isFocused = true;
            f->SetTextFromInput(cmd.value("text", ""));
            if (cmd.value("submit", true)) f->EndEdit();
            Engine::Step(kFrame);
            out["text"] = f->text;
        } else if (c == "key") {
            KeyCode key;
            if (!Input::ParseKey(cmd.value("key", ""), key)) throw CommandError("unknown key");
            Engine::QueueKey(key);
            Engine::Step(kFrame);
        } else if (c == "advance") {
            const double seconds = cmd.value("seconds", 0.0);
            const double fps = cmd.value("fps", 60.0);
            if (!(seconds >= 0) || seconds > 86400 * 7) throw CommandError("\"seconds\" must be 0 .. 604800");
            if (!(fps > 0) || fps > 1000) throw CommandError("\"fps\" must be above 0, at most 1000");
            if (beforeFrame) {
                const long frames = static_cast<long>(seconds * fps + 0.5);
                for (long i = 0; i < frames; ++i) {
                    beforeFrame();
                    Engine::Step(1.0 / fps);
                }
            } else {
                Engine::Advance(seconds, fps);
            }
            out["time"] = Time::time;
        } else if (c == "clock") {
            if (cmd.value("system", false)) {
                Clock::UseSystem();
            } else {
                auto t = DateTime::Parse(cmd.value("time", ""));
                if (!t) throw CommandError("\"time\" must read like 2026-12-23T09:22:10+01:00");
                Clock::Set(*t);
            }
            out["now"] = DateTime::ToText(Clock::Now());
        } else if (c == "seed") {
            if (!cmd.contains("seed") || !cmd["seed"].is_number_integer())
                throw CommandError("\"seed\" must be an integer");
            Random::Seed(cmd["seed"].get<uint64_t>());
        } else if (c == "screen") {
            Screen::width = cmd.value("width", Screen::width);
            Screen::height = cmd.value("height", Screen::height);
            out["width"] = Screen::width;
            out["height"] = Screen::height;
        } else if (c == "query") {
            out["object"] = Describe(Need(cmd));
        } else if (c == "tree") {
            json roots = json::array();
            for (auto& ch : Engine::SceneRoot()->children())
                if (!ch->IsDestroyed()) roots.push_back(Tree(ch.get()));
            out["scene"] = Engine::ActiveSceneName();
            out["tree"] = roots;
        } else if (c == "find") {
            json paths = json::array();
            const bool byName = cmd.contains("name");
            const std::string want = byName ? cmd.value("name", "") : cmd.value("text", "");
            if (!byName && !cmd.contains("text")) throw CommandError("find needs \"name\" or \"text\"");
            for (GameObject* o : AllObjects()) {
                if (byName && o->name == want) paths.push_back(o->Path());
                if (!byName)
                    if (auto* t = o->GetComponent<Text>(); t && t->text == want) paths.push_back(o->Path());
            }
            out["paths"] = paths;
        } else if (c == "inspect") {
            const std::string type = cmd.value("component", "");
            Component* found = nullptr;
            std::vector<GameObject*> where;
            if (cmd.contains("path"))
                where.push_back(Need(cmd));
            else
                where = AllObjects();
            for (GameObject* o : where) {
                for (auto& comp : o->components())
                    if (comp->TypeName() == type) {
                        found = comp.get();
                        break;
                    }
                if (found) break;
            }
            if (!found) throw CommandError("no component named " + type);
            json fields = json::object();
            found->Inspect(fields);
            out["path"] = found->gameObject->Path();
            out["fields"] = fields;
        } else if (c == "prefs") {
            if (cmd.contains("key")) {
                const std::string key = cmd["key"];
                auto& all = PlayerPrefs::All();
                auto it = all.find(key);
                out["value"] = it == all.end() ? json(nullptr) : PrefValue(it->second);
            } else {
                json all = json::object();
                for (auto& [k, v] : PlayerPrefs::All()) all[k] = PrefValue(v);
                out["prefs"] = all;
            }
        } else if (c == "logs") {
            json lines = json::array();
            for (auto& l : Log::Take()) lines.push_back({{"level", Log::LevelName(l.level)}, {"text", l.text}});
            out["lines"] = lines;
        } else if (c == "audio") {
            json events = json::array();
            for (auto& e : AudioEvents::Take()) {
                const char* kind = e.kind == AudioEvent::Kind::Play      ? "play"
                                   : e.kind == AudioEvent::Kind::OneShot ? "oneshot"
                                   : e.kind == AudioEvent::Kind::Stop    ? "stop"
                                                                         : "volume";
                events.push_back({{"kind", kind}, {"source", e.source}, {"clip", e.clip}, {"volume", e.volume}});
            }
            out["events"] = events;
        } else if (c == "cloud") {
            json writes = json::array();
            if (auto* db = Backend::LocalDatabase())
                for (auto& w : db->writes) writes.push_back({{"path", w.path}, {"value", w.value}});
            out["writes"] = writes;
        } else if (c == "signin") {
            // Until the sign-in service is connected: sign in the stand-in account directly.
            auto* auth = Backend::LocalAuth();
            if (!auth) throw CommandError("the sign-in is a real service in this run");
            auth->userId = cmd.value("id", "local-player");
            auth->displayName = cmd.value("name", "");
            out["id"] = auth->userId;
        } else if (c == "scene") {
            out["scene"] = Engine::ActiveSceneName();
        } else if (c == "quit") {
            quit_ = true;
        } else {
            throw CommandError("unknown command: " + c);
        }
        return out;
    } catch (const CommandError& e) {
        return {{"ok", false}, {"error", e.what()}};
    } catch (const std::exception& e) {
        return {{"ok", false}, {"error", std::string("bad command: ") + e.what()}};
    }
}

int Automation::Run(std::istream& in, std::ostream& out) {
    std::string line;
    while (!quit_ && !Application::QuitRequested() && std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        out << HandleLine(line) << '\n';
        out.flush();
    }
    return 0;
}
