-- Accounts, sessions, the JSON-tree database, remote configuration, push tokens and named
-- leaderboards. Secrets (device secrets, session, refresh and provider tokens) are kept only as
-- SHA-256 hashes.
CREATE TABLE accounts (
    user_id TEXT PRIMARY KEY,
    provider TEXT NOT NULL,
    subject TEXT NOT NULL,
    display_name TEXT NOT NULL DEFAULT '',
    created_at BIGINT NOT NULL,
    UNIQUE (provider, subject)
);

CREATE TABLE sessions (
    id {{ID}},
    user_id TEXT NOT NULL,
    access_hash TEXT NOT NULL UNIQUE,
    access_expires BIGINT NOT NULL,
    refresh_hash TEXT NOT NULL UNIQUE,
    refresh_expires BIGINT NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE INDEX sessions_user ON sessions (user_id);

CREATE TABLE provider_tokens (
    token_hash TEXT PRIMARY KEY,
    account TEXT NOT NULL,
    display_name TEXT NOT NULL,
    expires_at BIGINT NOT NULL
);

-- One row per node of the tree. Objects are rows with a NULL value and children; other values
-- are leaves holding their JSON text. A deleted node stays as a row with present = 0 so that
-- its version keeps growing and never repeats.
CREATE TABLE db_nodes (
    path TEXT PRIMARY KEY,
    parent TEXT NOT NULL,
    version BIGINT NOT NULL,
    value TEXT,
    present INTEGER NOT NULL
);
CREATE INDEX db_nodes_parent ON db_nodes (parent);
INSERT INTO db_nodes (path, parent, version, value, present) VALUES ('jackpot', '', 1, NULL, 1);
INSERT INTO db_nodes (path, parent, version, value, present) VALUES ('jackpot/amount', 'jackpot', 1, '1000000', 1);

CREATE TABLE remote_config (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at BIGINT NOT NULL
);

CREATE TABLE push_tokens (
    token TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE INDEX push_tokens_user ON push_tokens (user_id);

CREATE TABLE leaderboard_scores (
    board TEXT NOT NULL,
    user_id TEXT NOT NULL,
    score DOUBLE PRECISION NOT NULL,
    display_name TEXT NOT NULL,
    reached_at BIGINT NOT NULL,
    PRIMARY KEY (board, user_id)
);
CREATE INDEX leaderboard_rank ON leaderboard_scores (board, score DESC, reached_at);
