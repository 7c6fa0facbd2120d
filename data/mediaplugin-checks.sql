-- Consistency checks of the media plug-in database: each query lists the rows at fault. Run on
-- vlm-mediaplugin.db with vlm-settings-core attached as "core".
SELECT 'plug-in db: unknown printer', o.* FROM t_OfficialMediaID o WHERE o.PrinterID NOT IN (SELECT id FROM core.t_Printer);
SELECT 'plug-in db: bad OsID', o.* FROM t_OfficialMediaID o WHERE o.OsID NOT IN (1, 2, 3);
SELECT 'plug-in db: application the printer lacks', o.* FROM t_OfficialMediaID o WHERE o.OfficialPluginID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM core.t_Printer_Plugin pp WHERE pp.PrinterID = o.PrinterID AND pp.OfficialPluginID = o.OfficialPluginID);
