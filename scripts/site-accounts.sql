-- The site archive's accounts, least privilege. As the server's administrator:
--   1. mariadb -u root -p -e 'CREATE DATABASE myrk5site CHARACTER SET utf8mb4'
--   2. myrk5 fleet --site admin.ini  (a [Site] group with the administrator's account: the
--      program makes its tables; it upgrades them so, once, after an update of the program)
--   3. replace the two CHANGE-ME passwords (and myrk5site, if your database is named
--      otherwise), then: mariadb -u root -p < scripts/site-accounts.sql
-- Docking PCs use myrk5dock, the fleet officer's PC myrk5review; neither may change tables.

-- A docking PC: adds records and log files, reads the schema version and the station and
-- local id of the records (where its station's sending goes on); no update, no delete.
CREATE USER IF NOT EXISTS 'myrk5dock'@'%' IDENTIFIED BY 'CHANGE-ME-dock';
GRANT SELECT ON myrk5site.site_schema TO 'myrk5dock'@'%';
GRANT INSERT, SELECT (station, local_id) ON myrk5site.site_downloads TO 'myrk5dock'@'%';
GRANT INSERT ON myrk5site.site_files TO 'myrk5dock'@'%';

-- Reviewing: reads everything, changes nothing.
CREATE USER IF NOT EXISTS 'myrk5review'@'%' IDENTIFIED BY 'CHANGE-ME-review';
GRANT SELECT ON myrk5site.* TO 'myrk5review'@'%';
