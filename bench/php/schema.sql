-- The PHP peer's tables (MariaDB, InnoDB). Times are UTC.
CREATE TABLE players (
    id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    uid VARCHAR(128) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
    name VARCHAR(64) NOT NULL DEFAULT '',
    fcm VARCHAR(512) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
    credit DOUBLE NOT NULL DEFAULT 0,
    platform INT NOT NULL DEFAULT 0,
    xplevel INT NOT NULL DEFAULT 1,
    vip TINYINT NOT NULL DEFAULT 0,
    created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL,
    UNIQUE KEY players_uid (uid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE tournaments (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    title VARCHAR(64) NOT NULL,
    start_time DATETIME NOT NULL,
    end_time DATETIME NOT NULL,
    buy_in BIGINT NOT NULL DEFAULT 0,
    max_players INT NOT NULL DEFAULT 0,
    turns INT NOT NULL,
    bet DOUBLE NOT NULL,
    replay_count INT NOT NULL DEFAULT 0,
    win_count TINYINT NOT NULL DEFAULT 3,
    base_pool DOUBLE NOT NULL DEFAULT 0,
    fee_share DOUBLE NOT NULL DEFAULT 0,
    first_per DOUBLE NOT NULL DEFAULT 50,
    second_per DOUBLE NOT NULL DEFAULT 30,
    third_per DOUBLE NOT NULL DEFAULT 20,
    image VARCHAR(128) NOT NULL DEFAULT '',
    closed TINYINT NOT NULL DEFAULT 0,
    joined INT NOT NULL DEFAULT 0,
    fees BIGINT NOT NULL DEFAULT 0,
    KEY tournaments_open_end (closed, end_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE entries (
    id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    tournament_id INT UNSIGNED NOT NULL,
    player_id BIGINT UNSIGNED NOT NULL,
    turn INT NOT NULL DEFAULT 0,
    win DOUBLE NOT NULL DEFAULT 0,
    play_count INT NOT NULL DEFAULT 1,
    last_updated DATETIME NOT NULL,
    -- When the current win was reached: equal wins are listed in the order they were reached.
    reached_at DATETIME(6) NOT NULL,
    UNIQUE KEY entries_player_tournament (player_id, tournament_id),
    KEY entries_rank (tournament_id, win DESC, reached_at),
    CONSTRAINT entries_tournament FOREIGN KEY (tournament_id) REFERENCES tournaments (id),
    CONSTRAINT entries_player FOREIGN KEY (player_id) REFERENCES players (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
