-- Stored bytes (path and value of every leaf) of each player's part of the tree, kept by every
-- write, for the per-player limit. Filled here from what is stored already.
CREATE TABLE db_usage (
    user_id TEXT PRIMARY KEY,
    bytes BIGINT NOT NULL
);
INSERT INTO db_usage (user_id, bytes)
    SELECT substr(path, 7, 24), SUM(LENGTH(path) + LENGTH(value)) FROM db_nodes
    WHERE present = 1 AND value IS NOT NULL AND substr(path, 1, 6) = 'users/'
    GROUP BY substr(path, 7, 24);

-- When a node last changed: deleted nodes are pruned once they are older than the retention
-- (nodes deleted before this column existed count as deleted long ago).
ALTER TABLE db_nodes ADD COLUMN changed_at BIGINT NOT NULL DEFAULT 0;
CREATE INDEX db_nodes_deleted ON db_nodes (present, changed_at);
