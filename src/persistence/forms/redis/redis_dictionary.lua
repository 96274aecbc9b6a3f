-- The server side of a dictionary kept in Redis: every change of a unit
-- (one message, a batch of whole messages, a learned message and its digest
-- record, a purge's removals) runs here as one script, so it is applied
-- whole or not at all and no count is ever read by the client and written
-- back. Reads of one message's tokens and the totals come from one moment.
--
-- Keys, all under one hash tag so that a cluster keeps them on one slot:
--   {P}:meta          hash: format, generation (the dictionary in use), next
--   {P}:G:totals      hash: spam, ham (message totals), tokens, tokenizer
--   {P}:G:t:<token>   hash: s, h (the token's spam and ham counts)
--   {P}:G:seen:<d>    string: s or h, the side message digest d was learned on
-- KEYS[1] is {P}:meta; ARGV[1] the verb, ARGV[2] "{P}:", ARGV[3] the
-- generation to work on ("" for the one in use). The other keys are made
-- here from the same tag.
local meta = KEYS[1]
local verb, tag, wanted = ARGV[1], ARGV[2], ARGV[3]
local FORMAT = '1'
local LIMIT = 2147483647

local format = redis.call('HGET', meta, 'format')
if format and format ~= FORMAT then
  return redis.error_reply('RURIZUVOD the dictionary has format ' .. format .. ', this program reads format ' .. FORMAT)
end

local function generation(writing)
  if wanted ~= '' then return wanted end
  local current = redis.call('HGET', meta, 'generation')
  if current then return current end
  if writing then redis.call('HSET', meta, 'generation', '0', 'format', FORMAT) end
  return '0'
end

-- Moves one count by `by` (up, stopping at the int32 limit, or down,
-- stopping at 0); whether it moved.
local function move(key, field, by, up)
  if up then
    local now = redis.call('HINCRBY', key, field, by)
    local before = now - by
    if now > LIMIT then
      redis.call('HSET', key, field, LIMIT)
      now = LIMIT
    end
    return now ~= before
  end
  local now = tonumber(redis.call('HGET', key, field) or '0')
  if now <= 0 or by <= 0 then return false end
  local after = now - by
  if after < 0 then after = 0 end
  redis.call('HSET', key, field, after)
  return true
end

-- Tokens the units of this call added to the dictionary.
local created = 0

-- One message on `side` ('s' or 'h'): its total (unless counted is '0')
-- and every token in ARGV[first], ARGV[first + 1] ... (token, occurrences)
-- for `n` tokens. Down never creates a token, and drops one it leaves with
-- two zero counts.
local function apply(base, side, up, counted, first, n)
  local changed = false
  local totals = base .. 'totals'
  if counted ~= '0' then
    changed = move(totals, side == 's' and 'spam' or 'ham', 1, up) or changed
  end
  for i = first, first + 2 * n - 1, 2 do
    local key = base .. 't:' .. ARGV[i]
    local by = tonumber(ARGV[i + 1])
    if up then
      if redis.call('EXISTS', key) == 0 then
        redis.call('HSET', key, 's', 0, 'h', 0)
        redis.call('HINCRBY', totals, 'tokens', 1)
        created = created + 1
        changed = true
      end
      changed = move(key, side, by, true) or changed
    elseif redis.call('EXISTS', key) == 1 then
      changed = move(key, side, by, false) or changed
      -- Taken back to nothing: gone, as if never learned.
      local c = redis.call('HMGET', key, 's', 'h')
      if tonumber(c[1] or '0') == 0 and tonumber(c[2] or '0') == 0 then
        redis.call('DEL', key)
        redis.call('HINCRBY', totals, 'tokens', -1)
      end
    end
  end
  return changed
end

local function totals_of(base)
  local t = redis.call('HMGET', base .. 'totals', 'spam', 'ham')
  return {tonumber(t[1] or '0'), tonumber(t[2] or '0')}
end

-- What a changing verb gives back: whether anything moved, the totals now,
-- and the tokens it added.
local function answer(changed, base)
  local t = totals_of(base)
  return {changed and 1 or 0, t[1], t[2], created}
end

if verb == 'lookup' then
  local base = tag .. generation(false) .. ':'
  local out = redis.call('HMGET', base .. 'totals', 'spam', 'ham')
  for i = 4, #ARGV do
    local c = redis.call('HMGET', base .. 't:' .. ARGV[i], 's', 'h')
    out[#out + 1] = c[1]
    out[#out + 1] = c[2]
  end
  return out
end

if verb == 'info' then
  -- ARGV[4] 'policy': also the server's maxmemory-policy ('' when this user
  -- may not run INFO), for a writer to refuse an evicting server in the
  -- same call.
  local g = generation(false)
  local t = redis.call('HMGET', tag .. g .. ':totals', 'spam', 'ham', 'tokens', 'tokenizer')
  local policy = ''
  if ARGV[4] == 'policy' then
    local memory = redis.pcall('INFO', 'memory')
    if type(memory) == 'string' then policy = string.match(memory, 'maxmemory_policy:([%w-]+)') or '' end
  end
  return {g, t[1], t[2], t[3], t[4], policy}
end

if verb == 'apply' then
  -- Messages one after another: side, '+' or '-', counted, n, then n pairs.
  local base = tag .. generation(true) .. ':'
  local changed = false
  local i = 4
  while i <= #ARGV do
    local n = tonumber(ARGV[i + 3])
    changed = apply(base, ARGV[i], ARGV[i + 1] == '+', ARGV[i + 2], i + 4, n) or changed
    i = i + 4 + 2 * n
  end
  return answer(changed, base)
end

if verb == 'bulk' then
  -- A create's messages summed by the client: ARGV[4] and ARGV[5] the spam
  -- and ham messages to add, then (token, spam, ham) triples to add.
  local base = tag .. generation(true) .. ':'
  local totals = base .. 'totals'
  local changed = false
  if tonumber(ARGV[4]) > 0 then changed = move(totals, 'spam', tonumber(ARGV[4]), true) or changed end
  if tonumber(ARGV[5]) > 0 then changed = move(totals, 'ham', tonumber(ARGV[5]), true) or changed end
  for i = 6, #ARGV, 3 do
    local key = base .. 't:' .. ARGV[i]
    local s, h = tonumber(ARGV[i + 1]), tonumber(ARGV[i + 2])
    if redis.call('EXISTS', key) == 0 then
      redis.call('HSET', key, 's', math.min(s, LIMIT), 'h', math.min(h, LIMIT))
      created = created + 1
      changed = true
    else
      if s > 0 then changed = move(key, 's', s, true) or changed end
      if h > 0 then changed = move(key, 'h', h, true) or changed end
    end
  end
  if created > 0 then redis.call('HINCRBY', totals, 'tokens', created) end
  return answer(changed, base)
end

if verb == 'seen' then
  -- ARGV[4], [5], ...: digests of one message, the likeliest first; gives
  -- the first one recorded as {its place from 1, side}, or {0, '-'}.
  local base = tag .. generation(false) .. ':'
  for i = 4, #ARGV do
    local side = redis.call('GET', base .. 'seen:' .. ARGV[i])
    if side then return {i - 3, side} end
  end
  return {0, '-'}
end

if verb == 'learn' then
  -- ARGV[4] digest, [5] the record the caller planned from ('s', 'h' or
  -- '-'), [6] the side to take the message back from, [7] the side to add it
  -- to, [8] the record afterwards ('-': none), then token pairs. A record
  -- that changed since the caller read it is given back instead: the caller
  -- plans again.
  local base = tag .. generation(true) .. ':'
  local seen = base .. 'seen:' .. ARGV[4]
  local recorded = redis.call('GET', seen) or '-'
  if recorded ~= ARGV[5] then return {-1, recorded} end
  local n = (#ARGV - 8) / 2
  local changed = false
  if ARGV[6] ~= '-' then changed = apply(base, ARGV[6], false, '1', 9, n) or changed end
  if ARGV[7] ~= '-' then changed = apply(base, ARGV[7], true, '1', 9, n) or changed end
  if ARGV[8] == '-' then
    redis.call('DEL', seen)
  else
    redis.call('SET', seen, ARGV[8])
  end
  return answer(changed, base)
end

if verb == 'remove' then
  -- ARGV[4] 'always' or 'unchanged', then (token, spam, ham) triples: with
  -- 'unchanged' a token goes only while its counts are still those given,
  -- so a count raised meanwhile by another host is never lost.
  local base = tag .. generation(true) .. ':'
  local removed = 0
  for i = 5, #ARGV, 3 do
    local key = base .. 't:' .. ARGV[i]
    local c = redis.call('HMGET', key, 's', 'h')
    if c[1] or c[2] then
      if ARGV[4] == 'always' or
          (tonumber(c[1] or '0') == tonumber(ARGV[i + 1]) and tonumber(c[2] or '0') == tonumber(ARGV[i + 2])) then
        redis.call('DEL', key)
        removed = removed + 1
      end
    end
  end
  if removed > 0 then redis.call('HINCRBY', base .. 'totals', 'tokens', -removed) end
  return removed
end

if verb == 'tokenizer' then
  redis.call('HSET', tag .. generation(true) .. ':totals', 'tokenizer', ARGV[4])
  return 1
end

if verb == 'allocate' then
  -- A fresh generation for a dictionary being created, above every one
  -- handed out and the one in use.
  local current = tonumber(redis.call('HGET', meta, 'generation') or '0')
  local fresh = redis.call('HINCRBY', meta, 'next', 1)
  if fresh <= current then
    redis.call('HSET', meta, 'next', current + 1)
    fresh = current + 1
  end
  return tostring(fresh)
end

if verb == 'switch' then
  -- Puts a created generation in use, unless a later create already did.
  local current = tonumber(redis.call('HGET', meta, 'generation') or '0')
  local fresh = tonumber(ARGV[4])
  if fresh < current then
    return redis.error_reply('RURIZUVOD a create that began later replaced the dictionary first')
  end
  redis.call('HSET', meta, 'generation', ARGV[4], 'format', FORMAT)
  return tostring(current)
end

return redis.error_reply('RURIZUVOD unknown verb ' .. verb)
