-- Verifiable draws: each player's secret server seeds (one unrevealed at a time), and every
-- draw issued from them. A seed is only ever handed out after it has been revealed.
CREATE TABLE fair_seeds (
    id {{ID}},
    user_id TEXT NOT NULL,
    server_seed TEXT NOT NULL,
    commitment TEXT NOT NULL,
    next_nonce BIGINT NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL,
    revealed_at BIGINT NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX fair_seeds_active ON fair_seeds (user_id) WHERE revealed_at = 0;
CREATE INDEX fair_seeds_user ON fair_seeds (user_id, id);

-- tournament 0: a normal game. A tournament turn also records the stay (play) and turn it was
-- drawn for, the spots played and the win they make at the tournament's bet.
CREATE TABLE fair_draws (
    seed_id BIGINT NOT NULL,
    nonce BIGINT NOT NULL,
    user_id TEXT NOT NULL,
    client_seed TEXT NOT NULL,
    numbers TEXT NOT NULL,
    spots TEXT NOT NULL DEFAULT '',
    tournament BIGINT NOT NULL DEFAULT 0,
    play INTEGER NOT NULL DEFAULT 0,
    turn INTEGER NOT NULL DEFAULT 0,
    win DOUBLE PRECISION NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL,
    PRIMARY KEY (seed_id, nonce)
);
CREATE UNIQUE INDEX fair_draws_turn ON fair_draws (user_id, tournament, play, turn) WHERE tournament <> 0;
