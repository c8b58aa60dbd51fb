-- Players, tournaments and entries. {{ID}} is the store's own auto-increment primary key.
CREATE TABLE players (
    id {{ID}},
    uid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL DEFAULT '',
    fcm TEXT NOT NULL DEFAULT '',
    credit DOUBLE PRECISION NOT NULL DEFAULT 0,
    platform INTEGER NOT NULL DEFAULT 0,
    xplevel INTEGER NOT NULL DEFAULT 1,
    vip INTEGER NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE tournaments (
    id {{ID}},
    title TEXT NOT NULL,
    start_time BIGINT NOT NULL,
    end_time BIGINT NOT NULL,
    buy_in BIGINT NOT NULL DEFAULT 0,
    max_players INTEGER NOT NULL DEFAULT 0,
    turns INTEGER NOT NULL,
    bet DOUBLE PRECISION NOT NULL,
    replay_count INTEGER NOT NULL DEFAULT 0,
    win_count INTEGER NOT NULL DEFAULT 3,
    base_pool DOUBLE PRECISION NOT NULL DEFAULT 0,
    fee_share DOUBLE PRECISION NOT NULL DEFAULT 0,
    first_per DOUBLE PRECISION NOT NULL DEFAULT 50,
    second_per DOUBLE PRECISION NOT NULL DEFAULT 30,
    third_per DOUBLE PRECISION NOT NULL DEFAULT 20,
    image TEXT NOT NULL DEFAULT '',
    closed INTEGER NOT NULL DEFAULT 0,
    joined INTEGER NOT NULL DEFAULT 0,
    fees BIGINT NOT NULL DEFAULT 0,
    change_seq BIGINT NOT NULL DEFAULT 0,
    closed_at BIGINT NOT NULL DEFAULT 0,
    CHECK (win_count BETWEEN 1 AND 3),
    CHECK (turns > 0),
    CHECK (end_time > start_time)
);
CREATE INDEX tournaments_open_end ON tournaments (closed, end_time);

CREATE TABLE entries (
    id {{ID}},
    tournament_id BIGINT NOT NULL REFERENCES tournaments(id),
    player_id BIGINT NOT NULL REFERENCES players(id),
    turn INTEGER NOT NULL DEFAULT 0,
    win DOUBLE PRECISION NOT NULL DEFAULT 0,
    reached_seq BIGINT NOT NULL,
    seq BIGINT NOT NULL,
    play_count INTEGER NOT NULL DEFAULT 1,
    last_updated BIGINT NOT NULL,
    final_rank INTEGER NOT NULL DEFAULT 0,
    prize DOUBLE PRECISION NOT NULL DEFAULT 0,
    reward_state INTEGER NOT NULL DEFAULT 0,
    UNIQUE (tournament_id, player_id)
);
-- Rank order: the leaderboard's top rows come straight off this index.
CREATE INDEX entries_rank ON entries (tournament_id, win DESC, reached_seq ASC);
-- Change feed per tournament for the in-memory rank index.
CREATE INDEX entries_seq ON entries (tournament_id, seq);
CREATE INDEX entries_player ON entries (player_id, reward_state);

CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
