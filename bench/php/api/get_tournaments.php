<?php
// The lobby: running tournaments, soonest end first, and the caller's progress in those entered.
declare(strict_types=1);
require __DIR__ . '/lib.php';

$player = caller();
$platform = parse_int(field('userplateform'), 0, 1000);
$xplevel = parse_int(field('xplevel'), 0, 1000000);
$vip = parse_int(field('vip'), 0, 1);
if ($platform === null || $xplevel === null || $vip === null) refuse(400, 'Invalid platform, level or vip value');

// Leaderboards show the level, badge and platform the game last told us.
if ((int)$player['platform'] !== $platform || (int)$player['xplevel'] !== $xplevel || (int)$player['vip'] !== $vip) {
    execute('UPDATE players SET platform = ?, xplevel = ?, vip = ?, updated_at = UTC_TIMESTAMP() WHERE id = ?',
        [$platform, $xplevel, $vip, $player['id']]);
}

$st = db()->prepare('SELECT ' . TOURNAMENT_COLUMNS . ' FROM tournaments t
                     WHERE t.closed = 0 AND t.start_time <= UTC_TIMESTAMP() AND t.end_time > UTC_TIMESTAMP()
                     ORDER BY t.end_time, t.id');
$st->execute();
$tournaments = [];
$running = [];
foreach ($st as $t) {
    $tournaments[] = tournament_record($t);
    $running[(int)$t['id']] = $t;
}

$progress = [];
if ($running) {
    $st = db()->prepare('SELECT id, tournament_id, turn, win, play_count FROM entries WHERE player_id = ?');
    $st->execute([$player['id']]);
    foreach ($st->fetchAll() as $e) {
        $t = $running[(int)$e['tournament_id']] ?? null;
        if ($t === null) continue;
        $progress[] = [
            'r_id' => (int)$e['id'],
            'tournament' => (int)$e['tournament_id'],
            'player' => $player['uid'],
            'turn' => (int)$e['turn'],
            'win' => num($e['win']),
            'rank' => rank_of((int)$e['tournament_id'], (float)$e['win']),
            'remaining_chance' => remaining_chance($t, $e),
        ];
    }
}
success(['tournament' => $tournaments, 'progress' => $progress]);
