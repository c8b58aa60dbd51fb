-- Entries are found by player and tournament together, or by player alone (a player's history
-- and rewards): one unique key in that order serves both, in place of the tournament-first key
-- and the player index beside it. On PostgreSQL every result writes a new item into each of its
-- row's indexes, so one index fewer is that much less work for every result.
CREATE UNIQUE INDEX entries_player_tournament ON entries (player_id, tournament_id);
DROP INDEX entries_player;
-- SQLite keeps its table's own key (it is part of the table there), and its updates leave
-- alone the indexes whose columns they do not change, as no result changes these.
{{POSTGRES}} ALTER TABLE entries DROP CONSTRAINT entries_tournament_id_player_id_key;
