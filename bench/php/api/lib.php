<?php
// Shared by the endpoints: the database handle, form fields, replies and the tournament rules.
// Settings come from the php-fpm pool's environment (bench/php/run writes them).
declare(strict_types=1);

const MAX_NAME_CHARS = 32;
const MAX_FCM_BYTES = 512;
const MAX_MULTIPLIER = 1500;  // largest paytable multiplier: one game wins at most bet x this
const LEADERBOARD_SIZE = 100;

set_exception_handler(function (Throwable $e): void {
    error_log('keno: ' . $e->getMessage());
    reply(['response' => 'Internal error, please try again'], 500);
});

/** The request's connection (persistent across requests of one worker); null when not opened and $open is false. */
function db(bool $open = true): ?PDO
{
    static $pdo = null;
    if ($pdo === null && $open) {
        $pdo = new PDO((string)getenv('KENO_PHP_DSN'), (string)getenv('KENO_PHP_DB_USER'),
            (string)getenv('KENO_PHP_DB_PASSWORD'), [
                PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
                PDO::ATTR_EMULATE_PREPARES => false,
                PDO::ATTR_PERSISTENT => true,
                PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
            ]);
    }
    return $pdo;
}

/** One row of a prepared query, or null. */
function row(string $sql, array $args): ?array
{
    $st = db()->prepare($sql);
    $st->execute($args);
    $r = $st->fetch();
    return $r === false ? null : $r;
}

function execute(string $sql, array $args): void
{
    db()->prepare($sql)->execute($args);
}

/** A form field as text; a repeated or array-valued field reads as empty. */
function field(string $key): string
{
    $v = $_POST[$key] ?? '';
    return is_string($v) ? $v : '';
}

/** Whole numbers go out as JSON integers, as the game expects for amounts. */
function num(float|int|string $v): float|int
{
    $f = (float)$v;
    return (floor($f) === $f && abs($f) < 9007199254740992.0) ? (int)$f : $f;
}

function reply(array $body, int $status = 200): never
{
    $pdo = db(false);
    if ($pdo !== null && $pdo->inTransaction()) $pdo->rollBack();  // a refusal writes nothing
    http_response_code($status);
    header('Content-Type: application/json');
    echo json_encode($body, JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE);
    exit;
}

function success(array $body = []): never
{
    reply(['response' => 'success'] + $body);
}

function refuse(int $status, string $text, array $extra = []): never
{
    reply(['response' => $text] + $extra, $status);
}

function parse_int(string $s, int $min, int $max): ?int
{
    if (!preg_match('/^[0-9]{1,10}\z/', $s)) return null;
    $v = (int)$s;
    return ($v < $min || $v > $max) ? null : $v;
}

/** Plain or exponent decimals with '.' or ',' (the game writes the device's separator). */
function parse_decimal(string $s): ?float
{
    if (strlen($s) > 40 || !preg_match('/^[0-9]+(?:[.,][0-9]+)?(?:[eE][+-]?[0-9]{1,3})?\z/', $s)) return null;
    $v = (float)str_replace(',', '.', $s);
    return is_finite($v) ? $v : null;
}

function check_token(array $extra = []): void
{
    if (!hash_equals((string)getenv('KENO_PHP_TOKEN'), field('token'))) refuse(403, 'Invalid service token', $extra);
}

function valid_uid(string $uid): bool
{
    return preg_match('/^[A-Za-z0-9._:-]{1,128}\z/', $uid) === 1;
}

/** The registered player making the request, or a refusal. */
function caller(array $extra = []): array
{
    check_token($extra);
    $uid = field('register_token');
    if (!valid_uid($uid)) refuse(403, 'Please sign in to play tournaments', $extra);
    $p = row('SELECT id, uid, name, platform, xplevel, vip FROM players WHERE uid = ?', [$uid]);
    if ($p === null) refuse(403, 'Unknown player, please sign in again', $extra);
    return $p;
}

function tournament_id(array $extra = []): int
{
    $id = parse_int(field('tournament'), 1, 2147483647);
    if ($id === null) refuse(400, 'Invalid tournament', $extra);
    return $id;
}

/** Columns of a tournament row plus whether it has ended or not started yet. */
const TOURNAMENT_COLUMNS = 't.*, (t.closed <> 0 OR t.end_time <= UTC_TIMESTAMP()) AS ended, '
    . 't.start_time > UTC_TIMESTAMP() AS pending';

function running_refusal(array $t): ?array
{
    if ($t['ended']) return [409, 'This tournament has ended'];
    if ($t['pending']) return [409, 'This tournament has not started yet'];
    return null;
}

function pool(array $t): float
{
    return floor((float)$t['base_pool'] + (float)$t['fee_share'] / 100.0 * (float)$t['fees']);
}

/** Prizes of places 1 to 3 in whole credits; places beyond win_count get nothing. */
function prizes(array $t): array
{
    $pool = pool($t);
    $per = [(float)$t['first_per'], (float)$t['second_per'], (float)$t['third_per']];
    $out = [0.0, 0.0, 0.0];
    for ($i = 0; $i < 3 && $i < (int)$t['win_count']; $i++) $out[$i] = floor($pool * $per[$i] / 100.0);
    return $out;
}

function remaining_chance(array $t, array $e): int
{
    return max(0, (int)$t['replay_count'] - ((int)$e['play_count'] - 1));
}

/** 1 + the number of entrants with a higher win. */
function rank_of(int $tournamentId, float $win): int
{
    $r = row('SELECT COUNT(*) AS higher FROM entries WHERE tournament_id = ? AND win > ?', [$tournamentId, $win]);
    return 1 + (int)$r['higher'];
}

/** Other players appear under a pseudonym that is stable within one tournament only. */
function pseudonym(int $tournamentId, string $uid): string
{
    return 'anon-' . substr(hash_hmac('sha256', $tournamentId . ':' . $uid, (string)getenv('KENO_PHP_PSEUDONYM_KEY')), 0, 24);
}

function utc(string $datetime): string
{
    return substr($datetime, 0, 19);
}

function tournament_record(array $t): array
{
    $prizes = prizes($t);
    return [
        'r_id' => (int)$t['id'],
        'title' => $t['title'],
        'startTime' => utc($t['start_time']),
        'endTime' => utc($t['end_time']),
        'buyIn' => (int)$t['buy_in'],
        'maxplayers' => (int)$t['max_players'],
        'joinedPlayers' => (int)$t['joined'],
        'noOfTurns' => (int)$t['turns'],
        'winType' => 1,
        'winAmt' => num($t['base_pool']),
        'firstWinPer' => num($t['first_per']),
        'secondWinPer' => num($t['second_per']),
        'thirdWinPer' => num($t['third_per']),
        'image' => $t['image'],
        'replay_count' => (int)$t['replay_count'],
        'pool' => num(pool($t)),
        'firstPrice' => num($prizes[0]),
        'secondPrice' => num($prizes[1]),
        'thirdPrice' => num($prizes[2]),
        'win_count' => (int)$t['win_count'],
    ];
}

/** Why a reported total (turns played, accumulated win) is refused; '' accepts, 'repeat' changes nothing. */
function check_result(array $t, array $e, int $turn, float $win): string
{
    $oldTurn = (int)$e['turn'];
    $oldWin = (float)$e['win'];
    if ($turn === $oldTurn && $win === $oldWin) return 'repeat';
    if ($turn < $oldTurn) return 'Result refused: the turn count cannot go back';
    if ($turn > (int)$t['turns']) return 'Result refused: more turns than the tournament has';
    if ($win < $oldWin) return 'Result refused: the total win cannot go down';
    if ($turn === $oldTurn) return 'Result refused: the win changed without a new turn';
    // The game sends its total as a single-precision number: allow half a unit in its last place.
    $limit = ($turn - $oldTurn) * (float)$t['bet'] * MAX_MULTIPLIER;
    $slack = max(1.0, $win / 8388608.0);
    if ($win - $oldWin > $limit + $slack) return 'Result refused: the win is larger than the turns played allow';
    return '';
}
