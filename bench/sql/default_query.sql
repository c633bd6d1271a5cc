-- vek-profile's default query (group by kernel), in SQL, over a table `samples` of the matching
-- samples already placed on the normalised timeline (columns as `vek-profile query --samples N
-- --format csv` writes them, `offset` renamed `start_offset`). Gives, group by group and in the
-- tool's order, the integer columns of `vek-profile query --format csv`: name, sample_count,
-- tile_count, phase_count, phase_cycles, work_cycles, p50_cycles, p95_cycles, maximum_cycles,
-- first_offset, last_offset. Runs on SQLite (3.25 or later) and PostgreSQL.
WITH
spans AS (
    -- Each interval with the furthest end of the intervals before it in start order.
    SELECT kernel, start_offset AS b, start_offset + duration AS e,
           MAX(start_offset + duration) OVER (PARTITION BY kernel ORDER BY start_offset, duration
                                              ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
               AS reach
    FROM samples WHERE duration > 0),
islands AS (
    -- An interval that starts past every earlier end opens a run; touching intervals join.
    SELECT kernel, b, e,
           SUM(CASE WHEN reach IS NULL OR b > reach THEN 1 ELSE 0 END)
               OVER (PARTITION BY kernel ORDER BY b, e ROWS UNBOUNDED PRECEDING) AS island
    FROM spans),
busy AS (
    SELECT kernel, SUM(hi - lo) AS phase_cycles
    FROM (SELECT kernel, MIN(b) AS lo, MAX(e) AS hi FROM islands GROUP BY kernel, island) AS runs
    GROUP BY kernel),
ranked AS (
    SELECT kernel, duration,
           ROW_NUMBER() OVER (PARTITION BY kernel ORDER BY duration) - 1 AS i,
           COUNT(*) OVER (PARTITION BY kernel) AS n
    FROM samples),
ranks AS (
    -- The percentile's index rounds down: (n - 1) * percentage / 100.
    SELECT kernel,
           MAX(CASE WHEN i = (n - 1) * 50 / 100 THEN duration END) AS p50,
           MAX(CASE WHEN i = (n - 1) * 95 / 100 THEN duration END) AS p95
    FROM ranked GROUP BY kernel),
totals AS (
    SELECT kernel, COUNT(*) AS sample_count, COUNT(DISTINCT physical_tile) AS tile_count,
           COUNT(DISTINCT phase * 4294967296 + epoch) AS phase_count,
           SUM(duration) AS work_cycles, MAX(duration) AS maximum_cycles,
           MIN(start_offset) AS first_offset, MAX(start_offset + duration) AS last_offset
    FROM samples GROUP BY kernel)
SELECT CASE WHEN t.kernel = '' THEN '(no kernel)' ELSE t.kernel END AS name,
       t.sample_count, t.tile_count, t.phase_count, COALESCE(b.phase_cycles, 0) AS phase_cycles,
       t.work_cycles, r.p50, r.p95, t.maximum_cycles, t.first_offset, t.last_offset
FROM totals t JOIN ranks r ON r.kernel = t.kernel LEFT JOIN busy b ON b.kernel = t.kernel
ORDER BY phase_cycles DESC, first_offset, name;
