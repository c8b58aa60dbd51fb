<?php
// The top of a tournament's leaderboard, plus the caller's own row when it is lower.
declare(strict_types=1);
require __DIR__ . '/lib.php';

$player = caller();
$id = tournament_id();
$t = row('SELECT ' . TOURNAMENT_COLUMNS . ' FROM tournaments t WHERE t.id = ?', [$id]);
if ($t === null) refuse(404, 'Tournament not found');

$prizes = prizes($t);
$details = [
    'pool' => num(pool($t)),
    'joinedPlayers' => (int)$t['joined'],
    'firstPrice' => num($prizes[0]),
    'secondPrice' => num($prizes[1]),
    'thirdPrice' => num($prizes[2]),
];

$columns = 'e.id, e.player_id, e.turn, e.win, e.last_updated, e.play_count, p.uid, p.name, p.vip, p.platform, p.xplevel';
$row = function (array $r, int $rank, bool $own) use ($t, $player): array {
    return [
        'r_id' => (string)$r['id'],
        'tournament' => (string)$t['id'],
        'player' => $own ? $player['uid'] : pseudonym((int)$t['id'], $r['uid']),
        'turn' => (int)$r['turn'],
        'win' => num($r['win']),
        'last_updated' => utc($r['last_updated']),
        'play_count' => (int)$r['play_count'],
        'rank' => $rank,
        'name' => $r['name'],
        'title' => $t['title'],
        'startTime' => utc($t['start_time']),
        'endTime' => utc($t['end_time']),
        'image' => $t['image'],
        'vip' => (int)$r['vip'],
        'userplateform' => (int)$r['platform'],
        'xplevel' => (int)$r['xplevel'],
    ];
};

$st = db()->prepare("SELECT $columns FROM entries e JOIN players p ON p.id = e.player_id
                     WHERE e.tournament_id = ? ORDER BY e.win DESC, e.reached_at LIMIT " . LEADERBOARD_SIZE);
$st->execute([$id]);
$rows = [];
$ownSeen = false;
$rank = 0;
$lastWin = null;
foreach ($st as $i => $r) {
    // Equal wins share a rank: the rank is 1 + the number of higher wins.
    if ($lastWin === null || (float)$r['win'] < $lastWin) $rank = $i + 1;
    $lastWin = (float)$r['win'];
    $own = (int)$r['player_id'] === (int)$player['id'];
    $ownSeen = $ownSeen || $own;
    $rows[] = $row($r, $rank, $own);
}
if (!$ownSeen) {
    $r = row("SELECT $columns FROM entries e JOIN players p ON p.id = e.player_id
              WHERE e.tournament_id = ? AND e.player_id = ?", [$id, $player['id']]);
    if ($r !== null) $rows[] = $row($r, rank_of($id, (float)$r['win']), true);
}
success(['tournament_details' => [$details], 'leaderboard' => $rows]);
