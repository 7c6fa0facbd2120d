-- Schema of every settings database (vlm-settings-core and each vlm-settings-*), loaded before
-- the file's content. The core runs the same SELECT statements on every file, so each file holds
-- every table and view below, even when it leaves some of them empty.
--
-- OsID: 1 rows hold for Windows, 2 for any other operating system, 3 for every system.
-- Identifiers are plain integers; a file refers to printers, vendors and lights of the core file
-- (read from the first file only) and to media of its own (the views join inside one file).
--
-- No statement has an ORDER BY: SQLite delivers rows in the order of the index it searches. Each
-- filtered table therefore has exactly one index (a UNIQUE constraint or a CREATE INDEX) whose
-- leading columns are the statement's filters, and the content files insert rows in that order.

-- Reference rows every file carries -------------------------------------------------------------

CREATE TABLE t_OS (
  id INTEGER PRIMARY KEY,
  OsName TEXT NOT NULL
);
INSERT INTO t_OS (id, OsName) VALUES
  (1, 'Windows'),
  (2, 'Other operating systems'),
  (3, 'Every operating system');

-- The print applications that take a favourite, numbered as the core numbers them.
CREATE TABLE t_OfficialPlugin (
  id INTEGER PRIMARY KEY,
  PluginName TEXT NOT NULL
);
INSERT INTO t_OfficialPlugin (id, PluginName) VALUES
  (0, 'Windows printer queue'),
  (1, 'Canon Print Studio Pro'),
  (2, 'Epson Print Layout'),
  (3, 'Canon Professional Print & Layout');

-- How a print application usually reaches the printer.
CREATE TABLE t_PrinterDestination (
  id INTEGER PRIMARY KEY,
  DestinationName TEXT NOT NULL
);
INSERT INTO t_PrinterDestination (id, DestinationName) VALUES
  (1, 'Local'),
  (2, 'Network');

-- LanguageName is the language code the user interface's preferred language uses.
CREATE TABLE t_Language (
  id INTEGER PRIMARY KEY,
  LanguageName TEXT NOT NULL UNIQUE,
  DisplayName TEXT NOT NULL
);
INSERT INTO t_Language (id, LanguageName, DisplayName) VALUES
  (1, 'en', 'English'),
  (2, 'ja', 'Japanese'),
  (3, 'de', 'German');

-- LocaleName is language and country joined by '_', the form profile descriptions are keyed by.
CREATE TABLE t_Locale (
  id INTEGER PRIMARY KEY,
  LocaleName TEXT NOT NULL UNIQUE,
  LanguageID INTEGER NOT NULL
);
INSERT INTO t_Locale (id, LocaleName, LanguageID) VALUES
  (1, 'en_US', 1),
  (2, 'ja_JP', 2),
  (3, 'de_DE', 3);

-- Makers, printers, lights ----------------------------------------------------------------------

-- Kind: 1 printer and media maker, 2 media maker, 3 maker of viewing lights.
CREATE TABLE t_Vendor (
  id INTEGER PRIMARY KEY,
  VendorName TEXT NOT NULL,
  Kind INTEGER NOT NULL
);

-- ColorTemperature in kelvin, Illuminance in lux at the viewing plane, ColorRendering the CIE Ra,
-- UltravioletContent 1 when the light excites optical brighteners. SourceWhitex/y: the light's
-- own chromaticity (CIE 1931 2 degree observer).
CREATE TABLE t_Lighting (
  id INTEGER PRIMARY KEY,
  LightingName TEXT NOT NULL,
  LightVendorID INTEGER NOT NULL,
  ColorTemperature INTEGER NOT NULL,
  Illuminance INTEGER NOT NULL,
  ColorRendering INTEGER NOT NULL,
  UltravioletContent INTEGER NOT NULL,
  SourceWhitex REAL NOT NULL,
  SourceWhitey REAL NOT NULL
);

-- PrinterName is the printer driver's name. The printer plug-in statement joins this table with
-- t_Printer_Plugin without qualifying most columns, so the two tables share no column name
-- except id.
CREATE TABLE t_Printer (
  id INTEGER PRIMARY KEY,
  PrinterName TEXT NOT NULL,
  PrinterVendorID INTEGER NOT NULL,
  ModelName TEXT NOT NULL,
  MaxPaperWidth INTEGER NOT NULL,  -- millimetres
  InkTechnology TEXT NOT NULL,     -- 'pigment' or 'dye'
  InkColors INTEGER NOT NULL,
  RollFeed INTEGER NOT NULL        -- 1 when the printer takes roll paper
);

-- One row per printer and print application serving it.
CREATE TABLE t_Printer_Plugin (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  PrinterDestinationID INTEGER NOT NULL,
  OfficialPluginID INTEGER NOT NULL,
  UNIQUE (PrinterID, OfficialPluginID)
);

-- Media -----------------------------------------------------------------------------------------

-- Thickness in micrometres (what the Epson favourite's "thickness" carries), Weight in g/m2.
-- SimulateBlackInk 1: soft-proof with the paper's black (matte and textured papers, whose black
-- is visibly lighter than the monitor's); 0 for glossy, luster and baryta papers.
CREATE TABLE t_Media (
  id INTEGER PRIMARY KEY,
  MediaName TEXT NOT NULL,
  MediaVendorID INTEGER NOT NULL,
  Thickness INTEGER NOT NULL,
  Weight INTEGER NOT NULL,
  Surface TEXT NOT NULL,
  Base TEXT NOT NULL,
  OpticalBrighteners INTEGER NOT NULL,
  SimulateBlackInk INTEGER NOT NULL,
  SheetAvailable INTEGER NOT NULL,
  RollAvailable INTEGER NOT NULL
);

CREATE TABLE t_LocalizedMediaName (
  id INTEGER PRIMARY KEY,
  MediaID INTEGER NOT NULL,
  LocaleID INTEGER NOT NULL,
  LocalizedString TEXT NOT NULL,
  UNIQUE (MediaID, LocaleID)
);

CREATE VIEW v_app_LocalizedMediaName AS
  SELECT n.MediaID AS MediaID, la.LanguageName AS LanguageName, lo.LocaleName AS LocaleName,
         n.LocalizedString AS LocalizedString
  FROM t_LocalizedMediaName n
  JOIN t_Locale lo ON lo.id = n.LocaleID
  JOIN t_Language la ON la.id = lo.LanguageID;

-- Which media a printer prints on. OfficialPluginID names the print application for the pair;
-- NULL lets the core fall back to the printer vendor's application.
CREATE TABLE t_SupportedMedia (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  OsID INTEGER NOT NULL,
  OfficialPluginID INTEGER,
  UNIQUE (PrinterID, MediaID, OsID)
);

CREATE VIEW v_app_SupportedMedia AS
  SELECT s.PrinterID AS PrinterID, s.OsID AS OsID, m.id AS MediaID, m.MediaName AS MediaName,
         m.MediaVendorID AS MediaVendorID, m.SimulateBlackInk AS SimulateBlackInk,
         s.OfficialPluginID AS OfficialPluginID
  FROM t_SupportedMedia s
  JOIN t_Media m ON m.id = s.MediaID;

-- Another medium to offer on the same printer, usually the printer vendor's own equivalent.
CREATE TABLE t_AlternativeMedia (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  AlternativeMediaID INTEGER NOT NULL
);
CREATE INDEX idx_AlternativeMedia_Pair ON t_AlternativeMedia (PrinterID, MediaID);

-- Printer settings a medium needs, as Type and Value texts (MediaType, PaperFeed, PlatenGap,
-- BlackInk, Quality).
CREATE TABLE t_PrinterMediaRequirement (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  OsID INTEGER NOT NULL,
  Type TEXT NOT NULL,
  Value TEXT NOT NULL,
  UNIQUE (PrinterID, MediaID, OsID, Type)
);

-- The print application's own number for a medium on a printer. OfficialPluginID NULL: the
-- number holds for every application of the printer.
CREATE TABLE t_OfficialMediaID (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  OsID INTEGER NOT NULL,
  OfficialMediaID TEXT NOT NULL,
  OfficialPluginID INTEGER,
  UNIQUE (PrinterID, MediaID, OsID, OfficialPluginID)
);

CREATE VIEW v_app_OfficialMediaID AS
  SELECT o.MediaID AS MediaID, o.PrinterID AS PrinterID, o.OsID AS OsID,
         o.OfficialMediaID AS OfficialMediaID, o.OfficialPluginID AS OfficialPluginID
  FROM t_OfficialMediaID o;

-- Printer ICC profiles ---------------------------------------------------------------------------

-- RenderingIntent in ICC numbering: 0 perceptual, 1 media-relative colorimetric, 2 saturation,
-- 3 ICC-absolute colorimetric. AdditionalInfo: a note shown with the medium ('' when none).
CREATE TABLE t_ICCProfile (
  id INTEGER PRIMARY KEY,
  PrinterID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  OsID INTEGER NOT NULL,
  FileName TEXT NOT NULL,
  AdditionalInfo TEXT NOT NULL,
  RenderingIntent INTEGER NOT NULL,
  BlackPointCompensation INTEGER NOT NULL
);
CREATE INDEX idx_ICCProfile_Pair ON t_ICCProfile (PrinterID, MediaID, OsID);

-- The profile's description in each locale, as its description tag holds it.
CREATE TABLE t_LocalizedICCProfile (
  id INTEGER PRIMARY KEY,
  ICCProfileID INTEGER NOT NULL,
  LocaleID INTEGER NOT NULL,
  LocalizedString TEXT NOT NULL,
  UNIQUE (ICCProfileID, LocaleID)
);

CREATE VIEW v_app_LocalizedICCProfile AS
  SELECT p.MediaID AS MediaID, p.PrinterID AS PrinterID, p.OsID AS OsID,
         p.id AS ICCProfileID, lo.LocaleName AS LocaleName, d.LocalizedString AS LocalizedString
  FROM t_ICCProfile p
  JOIN t_LocalizedICCProfile d ON d.ICCProfileID = p.id
  JOIN t_Locale lo ON lo.id = d.LocaleID;

-- Paper white points -----------------------------------------------------------------------------

-- The paper's white under a light: CIE 1931 chromaticity and luminance factor (100 = a perfect
-- white reflector under the same light).
CREATE TABLE t_WhitePoint (
  id INTEGER PRIMARY KEY,
  LightingID INTEGER NOT NULL,
  MediaID INTEGER NOT NULL,
  WhitePointx REAL NOT NULL,
  WhitePointy REAL NOT NULL,
  LuminanceY REAL NOT NULL,
  UNIQUE (LightingID, MediaID)
);

-- Product properties -----------------------------------------------------------------------------

CREATE TABLE t_PropertyList (
  id INTEGER PRIMARY KEY,
  OsID INTEGER NOT NULL,
  "Key" TEXT NOT NULL,
  "Value" TEXT NOT NULL
);
CREATE INDEX idx_PropertyList_Os ON t_PropertyList (OsID);
