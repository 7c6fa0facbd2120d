-- Consistency checks of a built settings database: each query lists the rows at fault, so an
-- empty answer is a pass. Run on one settings file with vlm-settings-core attached as "core" (the
-- core file attaches itself), e.g. by hand:
--   sqlite3 -readonly -cmd "ATTACH 'db/vlm-settings-core' AS core" db/vlm-settings-extra \
--     < data/consistency-checks.sql
-- Relations of a pair (printer, medium) must find the pair among the file's supported media;
-- printers, vendors and lights come from the core file, media from the file itself.
SELECT 'supported: unknown printer', s.* FROM t_SupportedMedia s WHERE s.PrinterID NOT IN (SELECT id FROM core.t_Printer);
SELECT 'supported: medium not in this file', s.* FROM t_SupportedMedia s WHERE s.MediaID NOT IN (SELECT id FROM t_Media);
SELECT 'supported: bad OsID', s.* FROM t_SupportedMedia s WHERE s.OsID NOT IN (1, 2, 3);
SELECT 'supported: plug-in the printer lacks', s.* FROM t_SupportedMedia s WHERE s.OfficialPluginID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM core.t_Printer_Plugin pp WHERE pp.PrinterID = s.PrinterID AND pp.OfficialPluginID = s.OfficialPluginID);
SELECT 'media: unknown vendor', m.* FROM t_Media m WHERE m.MediaVendorID NOT IN (SELECT id FROM core.t_Vendor);
SELECT 'media: SimulateBlackInk not 0/1', m.id FROM t_Media m WHERE m.SimulateBlackInk NOT IN (0, 1);
SELECT 'media: no thickness', m.id FROM t_Media m WHERE m.Thickness <= 0;
SELECT 'media: not three names', m.id, count(n.LocaleName) FROM t_Media m LEFT JOIN v_app_LocalizedMediaName n ON n.MediaID = m.id GROUP BY m.id HAVING count(n.LocaleName) <> 3;
SELECT 'names: unknown medium', n.* FROM t_LocalizedMediaName n WHERE n.MediaID NOT IN (SELECT id FROM t_Media);
SELECT 'media: not supported anywhere', m.id FROM t_Media m WHERE m.id NOT IN (SELECT MediaID FROM t_SupportedMedia);
SELECT 'printer: unknown vendor', p.* FROM core.t_Printer p WHERE p.PrinterVendorID NOT IN (SELECT id FROM core.t_Vendor);
SELECT 'printer: no plug-in', p.id FROM core.t_Printer p WHERE p.id NOT IN (SELECT PrinterID FROM core.t_Printer_Plugin);
SELECT 'plug-in: unknown printer', pp.* FROM core.t_Printer_Plugin pp WHERE pp.PrinterID NOT IN (SELECT id FROM core.t_Printer);
SELECT 'plug-in: unknown destination or application', pp.* FROM core.t_Printer_Plugin pp WHERE pp.PrinterDestinationID NOT IN (SELECT id FROM t_PrinterDestination) OR pp.OfficialPluginID NOT IN (SELECT id FROM t_OfficialPlugin);
SELECT 'light: unknown vendor', l.* FROM core.t_Lighting l WHERE l.LightVendorID NOT IN (SELECT id FROM core.t_Vendor);
-- Every relation of a pair needs the pair among the supported media (for an OsID it applies to).
SELECT 'profile: pair not supported', p.id, p.PrinterID, p.MediaID, p.OsID FROM t_ICCProfile p WHERE NOT EXISTS (SELECT 1 FROM t_SupportedMedia s WHERE s.PrinterID = p.PrinterID AND s.MediaID = p.MediaID AND (s.OsID = p.OsID OR s.OsID = 3 OR p.OsID = 3));
SELECT 'profile: intent outside 0..3', p.id FROM t_ICCProfile p WHERE p.RenderingIntent NOT BETWEEN 0 AND 3;
SELECT 'profile: not three descriptions', p.id, count(d.id) FROM t_ICCProfile p LEFT JOIN t_LocalizedICCProfile d ON d.ICCProfileID = p.id GROUP BY p.id HAVING count(d.id) <> 3;
SELECT 'description: unknown profile', d.* FROM t_LocalizedICCProfile d WHERE d.ICCProfileID NOT IN (SELECT id FROM t_ICCProfile);
SELECT 'requirement: pair not supported', r.* FROM t_PrinterMediaRequirement r WHERE NOT EXISTS (SELECT 1 FROM t_SupportedMedia s WHERE s.PrinterID = r.PrinterID AND s.MediaID = r.MediaID AND (s.OsID = r.OsID OR s.OsID = 3 OR r.OsID = 3));
SELECT 'official id: pair not supported', o.* FROM t_OfficialMediaID o WHERE NOT EXISTS (SELECT 1 FROM t_SupportedMedia s WHERE s.PrinterID = o.PrinterID AND s.MediaID = o.MediaID AND (s.OsID = o.OsID OR s.OsID = 3 OR o.OsID = 3));
SELECT 'official id: not a number', o.* FROM t_OfficialMediaID o WHERE o.OfficialMediaID = '' OR o.OfficialMediaID GLOB '*[^0-9]*';
SELECT 'alternative: pair not supported', a.* FROM t_AlternativeMedia a WHERE NOT EXISTS (SELECT 1 FROM t_SupportedMedia s WHERE s.PrinterID = a.PrinterID AND s.MediaID = a.MediaID);
SELECT 'alternative: not supported on that printer', a.* FROM t_AlternativeMedia a WHERE NOT EXISTS (SELECT 1 FROM t_SupportedMedia s WHERE s.PrinterID = a.PrinterID AND s.MediaID = a.AlternativeMediaID UNION ALL SELECT 1 FROM core.t_SupportedMedia s WHERE s.PrinterID = a.PrinterID AND s.MediaID = a.AlternativeMediaID);
SELECT 'alternative: itself', a.* FROM t_AlternativeMedia a WHERE a.AlternativeMediaID = a.MediaID;
SELECT 'white point: unknown light', w.* FROM t_WhitePoint w WHERE w.LightingID NOT IN (SELECT id FROM core.t_Lighting);
SELECT 'white point: medium not in this file', w.* FROM t_WhitePoint w WHERE w.MediaID NOT IN (SELECT id FROM t_Media);
SELECT 'white point: missing', l.id, m.id FROM core.t_Lighting l, t_Media m WHERE NOT EXISTS (SELECT 1 FROM t_WhitePoint w WHERE w.LightingID = l.id AND w.MediaID = m.id);
SELECT 'white point: more than 0.011 from the light', w.* FROM t_WhitePoint w JOIN core.t_Lighting l ON l.id = w.LightingID WHERE abs(w.WhitePointx - l.SourceWhitex) > 0.011 OR abs(w.WhitePointy - l.SourceWhitey) > 0.011;
-- What the core reads for each pair visible on Windows (OsID 1 or 3).
SELECT 'pair: no requirement', s.PrinterID, s.MediaID FROM t_SupportedMedia s WHERE s.OsID IN (1, 3) AND NOT EXISTS (SELECT 1 FROM t_PrinterMediaRequirement r WHERE r.PrinterID = s.PrinterID AND r.MediaID = s.MediaID AND r.OsID IN (1, 3));
SELECT 'pair: more than one visible profile', s.PrinterID, s.MediaID FROM t_SupportedMedia s WHERE s.OsID IN (1, 3) AND (SELECT count(*) FROM t_ICCProfile p WHERE p.PrinterID = s.PrinterID AND p.MediaID = s.MediaID AND p.OsID IN (1, 3)) > 1;
SELECT 'pair: no official id for its application', s.PrinterID, s.MediaID, s.OfficialPluginID FROM t_SupportedMedia s JOIN core.t_Printer pr ON pr.id = s.PrinterID WHERE s.OsID IN (1, 3) AND NOT EXISTS (SELECT 1 FROM t_OfficialMediaID o WHERE o.PrinterID = s.PrinterID AND o.MediaID = s.MediaID AND o.OsID IN (1, 3) AND (o.OfficialPluginID IS NULL OR o.OfficialPluginID = coalesce(s.OfficialPluginID, CASE pr.PrinterVendorID WHEN 1 THEN 1 ELSE 2 END)));
SELECT 'property: duplicate key for one system', "Key" FROM t_PropertyList WHERE OsID IN (1, 3) GROUP BY "Key" HAVING count(*) > 1;
