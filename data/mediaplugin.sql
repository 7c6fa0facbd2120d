-- The media plug-in database vlm-mediaplugin.db: a paper maker's media pack (here Brennholt
-- Papierwerk's) names the printers it serves and the print application for each. Schema and
-- content in one file; the core reads only t_OfficialMediaID.
--
-- OsID as in the settings databases: 1 Windows, 2 any other operating system, 3 every system.
-- PrinterID is a t_Printer.id of vlm-settings-core. OfficialPluginID NULL: the printer vendor's
-- own application (Canon printers Print Studio Pro, others Epson Print Layout).

CREATE TABLE t_MediaPluginInfo (
  id INTEGER PRIMARY KEY,
  "Key" TEXT NOT NULL UNIQUE,
  "Value" TEXT NOT NULL
);

CREATE TABLE t_OfficialMediaID (
  id INTEGER PRIMARY KEY,
  OsID INTEGER NOT NULL,
  PrinterID INTEGER NOT NULL,
  OfficialPluginID INTEGER,
  UNIQUE (OsID, PrinterID)
);

INSERT INTO t_MediaPluginInfo ("Key", "Value") VALUES
  ('PluginName', 'Brennholt Papierwerk media pack'),
  ('MediaVendorID', '7'),
  ('version', '2026.11.2');

-- Rows in the order of the (OsID, PrinterID) index, which is the order SQLite delivers them in.
INSERT INTO t_OfficialMediaID (OsID, PrinterID, OfficialPluginID) VALUES
  (1, 7, 3),     -- Canon PRO-2100: Professional Print & Layout on Windows,
  (1, 11, 2),    -- EPSON SC-P800 Series: Epson Print Layout on Windows,
  (2, 7, 1),     -- ... Print Studio Pro elsewhere
  (2, 11, NULL), -- ... the vendor's application elsewhere
  (3, 1, 3),     -- Canon PRO-1000 series
  (3, 2, 3),     -- Canon PRO-300 series
  (3, 3, NULL),  -- Canon PRO-1100 series
  (3, 8, NULL),  -- Canon PRO-4100
  (3, 9, 2),     -- EPSON SC-P900 Series
  (3, 10, NULL), -- EPSON SC-P700 Series
  (3, 14, 2),    -- EPSON SC-P5000 Series
  (3, 15, 2),    -- EPSON SC-P7500 Series
  (3, 16, NULL); -- EPSON SC-P9500 Series
