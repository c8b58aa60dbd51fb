<?php
// A result report: the caller's totals for the current stay (turns played, accumulated win).
// The game reads "rank" before "response", so every reply carries one (0 when unknown).
declare(strict_types=1);
require __DIR__ . '/lib.php';

$noRank = ['rank' => 0];
$player = caller($noRank);
$id = tournament_id($noRank);
$win = parse_decimal(field('win'));
if ($win === null || $win > 1e15) refuse(400, 'Invalid win amount', $noRank);
$turn = parse_int(field('turn'), 0, 1000000);
if ($turn === null) refuse(400, 'Invalid turn count', $noRank);

$pdo = db();
$pdo->beginTransaction();
$t = row('SELECT ' . TOURNAMENT_COLUMNS . ' FROM tournaments t WHERE t.id = ?', [$id]);
if ($t === null) refuse(404, 'Tournament not found', $noRank);
// The entry's lock serialises the reports of one player.
$e = row('SELECT id, turn, win FROM entries WHERE player_id = ? AND tournament_id = ? FOR UPDATE',
    [$player['id'], $id]);
if ($r = running_refusal($t)) refuse($r[0], $r[1], ['rank' => $e === null ? 0 : rank_of($id, (float)$e['win'])]);
if ($e === null) refuse(409, 'You have not entered this tournament', $noRank);

$check = check_result($t, $e, $turn, $win);
if ($check === 'repeat') {
    $pdo->commit();
    success(['rank' => rank_of($id, (float)$e['win'])]);
}
if ($check !== '') refuse(409, $check, ['rank' => rank_of($id, (float)$e['win'])]);

execute('UPDATE entries SET turn = ?, win = ?, last_updated = UTC_TIMESTAMP(),
                            reached_at = IF(win = ?, reached_at, UTC_TIMESTAMP(6))
         WHERE id = ?', [$turn, $win, $win, $e['id']]);
$pdo->commit();
success(['rank' => rank_of($id, $win)]);
