// Scene content of the three double-or-nothing panels.
#include "BonusPanels.h"

#include "Scenes.h"
#include "bonus/DoubleNothingCard.h"
#include "bonus/DoubleNothingCoin.h"
#include "bonus/DoubleOrNothing.h"
#include "game/GamePlay.h"

namespace {

/// Sizes of a panel, per screen shape.
struct BonusLayout {
    // The body's height drives the vertical places: title and factor are measured from its top
    // edge, amounts, calls and collect button from its bottom edge.
    Vec2 body;
    float titleFont, factorFont, amountFont, captionFont;
    Vec2 callSize, collectSize, closeSize;
    float ball, coin;
    Vec2 card;
};

const BonusLayout kPhone{{940, 1280}, 66, 54, 54, 34, {330, 140}, {460, 130}, {96, 96}, 260, 340, {280, 400}};
const BonusLayout kTablet{{1100, 1240}, 64, 52, 52, 32, {340, 130}, {460, 120}, {90, 90}, 260, 330, {270, 385}};

// Lets touches pass through the object's image. Used for decoration such as the ball and the coin;
// returns null when there is no image.
Image* NoTouch(GameObject* o) {
    auto* img = o->GetComponent<Image>();
    if (img) img->raycastTarget = false;
    return img;
}

/// The parts every panel has: the dimmed background that takes every touch, the body "Image"
/// with its title and factor, the two amounts, the collect button and the close button.
struct Frame {
    // Bare pointers into the object tree under root. They are only a hand-over from BuildFrame to
    // the panel's component and own nothing.
    GameObject* root;
    GameObject* body;
    Text* factor;
    Text* stake;
    Text* next;
    Button* collect;
    Button* close;
};

// Builds the shared parts and returns them without any listener; each panel adds its own component
// and connects the buttons. Amounts and factor start empty.
Frame BuildFrame(GameObject* parent, const std::string& name, Vec2 canvasSize, const BonusLayout& L,
                 const std::string& title) {
    Frame f{};
    f.root = ui::Panel(parent, name, {0, 0}, canvasSize, Palette::Dim);  // covers the board
    const Vec2 b = L.body;
    f.body = ui::Panel(f.root, "Image", {0, 0}, b, Palette::Panel, 40);
    f.body->GetComponent<Image>()->sprite = "panel";
    ui::Label(f.body, "Title", {0, -b.y / 2 + 90}, {b.x - 200, 100}, title, L.titleFont, Palette::Gold)->bold = true;
    f.factor = ui::Label(f.body, "Factor", {0, -b.y / 2 + 190}, {b.x - 120, 80}, "", L.factorFont, Palette::White);
    f.factor->bold = true;
    // With y growing downwards, a phone body of 1280 puts the captions at 140, the amounts at 200,
    // the calls at 365 and the collect button at 525. Moving one of them means checking its
    // neighbours and StageY.
    const float amountsY = b.y / 2 - 450;
    ui::Label(f.body, "StakeCaption", {-b.x / 4, amountsY - 50}, {b.x / 2 - 40, 50}, "AT STAKE", L.captionFont,
              Palette::Gold);
    ui::Label(f.body, "NextCaption", {b.x / 4, amountsY - 50}, {b.x / 2 - 40, 50}, "NEXT WIN", L.captionFont,
              Palette::Gold);
    f.stake = ui::Label(f.body, "CurrentWin", {-b.x / 4, amountsY + 10}, {b.x / 2 - 40, 70}, "", L.amountFont);
    f.stake->bold = true;
    f.next =
        ui::Label(f.body, "BonusWin", {b.x / 4, amountsY + 10}, {b.x / 2 - 40, 70}, "", L.amountFont, Palette::Green);
    f.next->bold = true;
    // Half the button's height is included, so its lower edge stays 50 above the body's edge
    // whatever its size.
    f.collect = ui::MakeButton(f.body, "Collect", {0, b.y / 2 - L.collectSize.y / 2 - 50}, L.collectSize, "COLLECT",
                               Palette::Green, "button_green");
    // Sits in the top right corner with 24 free on both sides; the title is 200 narrower than the
    // body to leave room for it.
    f.close = ui::MakeButton(f.body, "Close", {b.x / 2 - L.closeSize.x / 2 - 24, -b.y / 2 + L.closeSize.y / 2 + 24},
                             L.closeSize, "X", Palette::Red, "button_red");
    return f;
}

/// The row of the two calls, just above the amounts.
std::pair<Button*, Button*> Calls(GameObject* body, const BonusLayout& L, const char* leftName, const char* leftText,
                                  const char* rightName, const char* rightText) {
    const float y = L.body.y / 2 - 275;
    // Half a button plus 20 to either side of the middle, which leaves 40 between the two calls.
    const float dx = L.callSize.x / 2 + 20;
    auto* a = ui::MakeButton(body, leftName, {-dx, y}, L.callSize, leftText, Palette::Blue, "button_blue");
    auto* b = ui::MakeButton(body, rightName, {dx, y}, L.callSize, rightText, Palette::Purple, "button_purple");
    return {a, b};
}

// Adds a square particle area centred on pos. The callers make it larger than the ball, coin or
// card it surrounds.
ParticleSystem* Particles(GameObject* body, const std::string& name, Vec2 pos, float size) {
    auto* o = body->AddChild(name);  // drawn only while playing
    o->transform.localPosition = pos;
    o->transform.size = {size, size};
    return o->AddComponent<ParticleSystem>();
}

/// The drawing area between the factor and the calls.
float StageY(const BonusLayout& L) { return -L.body.y / 2 + 240 + (L.body.y - 240 - 500) / 2; }

// Returns a recipe, not a panel: each run builds a fresh panel under the given parent. The canvas
// size and layout are copied into it, so it does not depend on the caller's variables.
Prefab BallPanel(Vec2 canvasSize, const BonusLayout& L) {
    return [canvasSize, L](GameObject* parent) {
        Frame f = BuildFrame(parent, "DoubleOrNothing", canvasSize, L, "ODD OR EVEN");
        auto* p = f.root->AddComponent<DoubleOrNothing>();
        p->body = f.body;
        p->currentWinText = f.stake;
        p->x2WinText = f.next;
        p->factorText = f.factor;
        p->collectBtn = f.collect;
        p->closeBtn = f.close;
        // The first button returned is the left one, so the order of the names here decides which
        // call each button makes.
        auto [odd, even] = Calls(f.body, L, "Odd", "ODD", "Even", "EVEN");
        p->oddBtn = odd;
        p->evenBtn = even;
        odd->AddListener([p] { p->OnClickOdd(); });
        even->AddListener([p] { p->OnClickEven(); });
        f.collect->AddListener([p] { p->OnClickClose(); });
        // The X does the same as COLLECT: both end the game through OnClickClose.
        f.close->AddListener([p] { p->OnClickClose(); });
        // The phone's stage runs from -400 to 140, so its middle is -130. Slot, ball and particles
        // share this height and must move together.
        const float y = StageY(L);
        // The slot is 60 larger than the ball, and a corner radius of half its width makes it a
        // circle.
        auto* slot = ui::Panel(f.body, "BallSlot", {0, y}, {L.ball + 60, L.ball + 60}, Palette::Night, L.ball / 2 + 30);
        NoTouch(slot);
        // An empty anchor at the slot's centre, added after the slot so that a ball placed under
        // it is drawn on top.
        p->ballPos = f.body->AddChild("BallPos");
        p->ballPos->transform.localPosition = {0, y};
        const float ball = L.ball;
        // Captures only the ball's size, by value, because balls are made after this builder has
        // finished and its locals are gone. A child named "Number" carries the digits, scaled to
        // the ball: 260 x 0.42 gives a font of about 109.
        p->Ball = [ball](GameObject* under) {
            auto* b = ui::Sprite(under, "Ball", {0, 0}, {ball, ball}, "ball");
            NoTouch(b);
            ui::Label(b, "Number", {0, 0}, {ball, ball}, "", ball * 0.42f, Color::Hex(0x1A1A1A))->bold = true;
            return b;
        };
        p->winParticle = Particles(f.body, "WinParticle", {0, y}, L.ball * 2.2f);
        return f.root;
    };
}

// The same structure as the ball panel, with a single coin sprite that shows heads at first.
Prefab CoinPanel(Vec2 canvasSize, const BonusLayout& L) {
    return [canvasSize, L](GameObject* parent) {
        Frame f = BuildFrame(parent, "DoubleNothing_Coin", canvasSize, L, "HEADS OR TAILS");
        auto* p = f.root->AddComponent<DoubleNothing_Coin>();
        p->body = f.body;
        p->currentWinText = f.stake;
        p->bonusWinText = f.next;
        p->factorText = f.factor;
        // closeBtn receives the COLLECT button. The X is connected to CloseGame as well, but the
        // component gets no pointer to it.
        p->closeBtn = f.collect;
        auto [heads, tails] = Calls(f.body, L, "Heads", "HEADS", "Tails", "TAILS");
        p->headBtn = heads;
        p->tailBtn = tails;
        heads->AddListener([p] { p->OnClickHead(); });
        tails->AddListener([p] { p->OnClickTail(); });
        f.collect->AddListener([p] { p->CloseGame(); });
        f.close->AddListener([p] { p->CloseGame(); });
        const float y = StageY(L);
        p->coin = ui::Sprite(f.body, "Coin", {0, y}, {L.coin, L.coin}, "coin_heads");
        NoTouch(p->coin);
        // The animator belongs to the coin itself, so an animation played on it leaves the rest of
        // the panel still.
        p->coin->AddComponent<Animator>();
        p->win = Particles(f.body, "Win", {0, y}, L.coin * 2);
        p->coinRotate = MakeClip("coin_flip", 0.6f);
        p->looseSound = MakeClip("lose", 1.0f);
        p->winSound = MakeClip("game_win", 1.2f);
        return f.root;
    };
}

// Has no row of calls: the two cards are the buttons, so the player chooses by tapping one. As in
// the coin panel, closeBtn is the COLLECT button.
Prefab CardPanel(Vec2 canvasSize, const BonusLayout& L) {
    return [canvasSize, L](GameObject* parent) {
        Frame f = BuildFrame(parent, "DoubleNothingCard", canvasSize, L, "HIGHER CARD");
        auto* p = f.root->AddComponent<DoubleNothingCard>();
        p->body = f.body;
        p->currentWin = f.stake;
        p->bonusWin = f.next;
        p->factorText = f.factor;
        p->closeBtn = f.collect;
        f.collect->AddListener([p] { p->Close(); });
        f.close->AddListener([p] { p->Close(); });
        const float y = StageY(L);
        // Half a card plus 40 to either side of the middle. A phone card 280 wide is centred at
        // 180, which leaves 80 between the two.
        const float dx = L.card.x / 2 + 40;
        auto card = [&](const char* name, float x) {
            auto* o = ui::Sprite(f.body, name, {x, y}, L.card, "card_back");
            // Adding a Button turns the plain sprite into something to tap. Its image must
            // therefore keep taking touches, unlike those of the ball and the coin.
            return o->AddComponent<Button>();
        };
        p->leftCard = card("LeftCard", -dx);
        p->rightCard = card("RightCard", dx);
        p->leftCard->AddListener([p] { p->OnClickLeftCard(); });
        p->rightCard->AddListener([p] { p->OnClickRightCard(); });
        p->spadecards = DoubleNothingCard::Suit("spade");
        p->clubCard = DoubleNothingCard::Suit("club");
        p->diamondCard = DoubleNothingCard::Suit("diamond");
        p->heartCards = DoubleNothingCard::Suit("heart");
        // One effect per side, centred on its card: win1 on the left, win2 on the right. The size
        // follows the card's height, 400 x 1.4 = 560 on the phone.
        p->win1 = Particles(f.body, "Win1", {-dx, y}, L.card.y * 1.4f);
        p->win2 = Particles(f.body, "Win2", {dx, y}, L.card.y * 1.4f);
        p->flipSound = MakeClip("card_flip", 0.4f);
        p->looseSound = MakeClip("lose", 1.0f);
        p->winSound = MakeClip("game_win", 1.2f);
        return f.root;
    };
}

}  // namespace

// Gives the game screen its three recipes in the order ball, coin, card. No panel exists after
// this call; one appears only when its recipe is run.
void AddBonusPanels(GamePlay* gp, Vec2 canvasSize, bool tablet) {
    const BonusLayout& L = tablet ? kTablet : kPhone;
    gp->doubleOrNothing = {BallPanel(canvasSize, L), CoinPanel(canvasSize, L), CardPanel(canvasSize, L)};
    // A stake that the last run left held (it ended with a panel open) comes back now: the
    // credits are final here, after the start-up has merged the cloud profile.
    gp->gameObject->AddComponent<HeldStakeReturn>();
}
