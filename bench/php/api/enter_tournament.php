<?php
// Enters the caller into a running tournament, or starts a re-entry once all turns are played.
declare(strict_types=1);
require __DIR__ . '/lib.php';

$player = caller();
$id = tournament_id();

$pdo = db();
$pdo->beginTransaction();
// The tournament row's lock keeps the player limit and the counters right under concurrent entries.
$t = row('SELECT ' . TOURNAMENT_COLUMNS . ' FROM tournaments t WHERE t.id = ? FOR UPDATE', [$id]);
if ($t === null) refuse(404, 'Tournament not found');
if ($r = running_refusal($t)) refuse($r[0], $r[1]);

$e = row('SELECT id, turn, win, play_count FROM entries WHERE player_id = ? AND tournament_id = ? FOR UPDATE',
    [$player['id'], $id]);
if ($e === null) {
    if ((int)$t['max_players'] > 0 && (int)$t['joined'] >= (int)$t['max_players']) refuse(409, 'This tournament is full');
    execute('INSERT INTO entries (tournament_id, player_id, last_updated, reached_at)
             VALUES (?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP(6))', [$id, $player['id']]);
    execute('UPDATE tournaments SET joined = joined + 1, fees = fees + buy_in WHERE id = ?', [$id]);
} else {
    if ((int)$e['turn'] < (int)$t['turns']) refuse(409, 'You have already entered this tournament');
    if (rank_of($id, (float)$e['win']) <= (int)$t['win_count']) refuse(409, 'Your rank is already in the prize places');
    if (remaining_chance($t, $e) < 1) refuse(409, 'No re-entries left in this tournament');
    // A re-entry is a fresh stay: its turns and win start again from zero.
    execute('UPDATE entries SET play_count = play_count + 1, turn = 0, win = 0, last_updated = UTC_TIMESTAMP(),
                                reached_at = UTC_TIMESTAMP(6) WHERE id = ?', [$e['id']]);
    execute('UPDATE tournaments SET fees = fees + buy_in WHERE id = ?', [$id]);
}
$pdo->commit();
success(['turn_left' => (int)$t['turns']]);
