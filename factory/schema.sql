-- The serial table of the factory database (MariaDB or MySQL).
-- Create it once:  mariadb -h HOST -u ADMIN -p DATABASE < factory/schema.sql
CREATE TABLE IF NOT EXISTS zl5ov5x (
  id              INT UNSIGNED NOT NULL AUTO_INCREMENT,
  order_number    VARCHAR(64)  NOT NULL DEFAULT '',
  serial_number   VARCHAR(16)  NOT NULL,
  mfg_date        DATETIME     NULL,
  paid            BOOLEAN      NOT NULL DEFAULT FALSE,
  paid_date       DATETIME     NULL DEFAULT NULL,
  last_updated    DATETIME     NULL,
  last_updated_by VARCHAR(64)  NULL,
  build_number    VARCHAR(32)  NULL,
  radio_version   VARCHAR(32)  NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uq_serial_number (serial_number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;
