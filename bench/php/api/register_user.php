<?php
// Registers the player, or updates name, push token and credits of one already registered.
declare(strict_types=1);
require __DIR__ . '/lib.php';

check_token();
$uid = field('register_token');
if (!valid_uid($uid)) refuse(400, 'Invalid player id');

$name = field('name');
if (!preg_match('//u', $name)) refuse(400, 'Name is not valid UTF-8');
if (preg_match_all('/./su', $name) > MAX_NAME_CHARS) refuse(400, 'Name is too long');
// Control and format characters (zero-width, bidirectional overrides) would let names look alike.
$name = trim(preg_replace('/[\p{Cc}\p{Cf}\x{2028}\x{2029}]/u', '', $name), ' ');

$fcm = field('fcm');
if (strlen($fcm) > MAX_FCM_BYTES) refuse(400, 'Push token is too long');
if (!preg_match('/^[\x21-\x7E]*\z/', $fcm)) refuse(400, 'Push token is not valid');

$credit = parse_decimal(field('credit'));
if ($credit === null || $credit > 1e18) refuse(400, 'Invalid credit');

// One statement for both cases; LAST_INSERT_ID(id) hands back the id of an existing row too.
execute('INSERT INTO players (uid, name, fcm, credit, created_at, updated_at)
         VALUES (?, ?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())
         ON DUPLICATE KEY UPDATE id = LAST_INSERT_ID(id), name = VALUES(name), fcm = VALUES(fcm),
                                 credit = VALUES(credit), updated_at = VALUES(updated_at)',
    [$uid, $name, $fcm, $credit]);
success(['user' => [['r_id' => db()->lastInsertId(), 'credit' => num($credit)]]]);
