-- Content of vlm-settings-extra: a later media update. It adds media of its own (ids 9001 on) for
-- printers of the core file; vendors, lights and printers are read from the core file only.

-- Media ------------------------------------------------------------------------------------------

-- Ashcombe Mill
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9001, 'Ashcombe Cotton Smooth Bright 300', 4, 460, 300, 'smooth matte', 'cotton', 1, 1, 1, 1);
-- Brennholt Papierwerk
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9002, 'Brennholt Baryta Matt 315', 7, 350, 315, 'baryta matte', 'alpha cellulose', 0, 1, 1, 1);
-- Tavistrand
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9003, 'Tavistrand Pearl Warmtone 285', 6, 290, 285, 'pearl', 'resin coated', 0, 0, 1, 1);
-- Kisaragi Washi
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9004, 'Kisaragi Unryu 60', 5, 120, 60, 'washi', 'kozo', 0, 1, 1, 0);
-- Moulin de Vaurelle
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9005, 'Vaurelle Aquarelle Warm 310', 3, 500, 310, 'textured matte', 'cotton', 0, 1, 1, 0);
-- Epson
INSERT INTO t_Media (id, MediaName, MediaVendorID, Thickness, Weight, Surface, Base, OpticalBrighteners, SimulateBlackInk, SheetAvailable, RollAvailable) VALUES
  (9006, 'Legacy Fibre', 2, 430, 314, 'smooth matte', 'cotton', 0, 1, 1, 1);

-- Media names in English (en_US), Japanese (ja_JP) and German (de_DE) ----------------------------

-- Ashcombe Mill
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9001, 1, 'Ashcombe Cotton Smooth Bright 300'),
  (9001, 2, 'アシュコム コットン スムース ブライト 300'),
  (9001, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300');
-- Brennholt Papierwerk
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9002, 1, 'Brennholt Baryta Matt 315'),
  (9002, 2, 'ブレンホルト バライタ マット 315'),
  (9002, 3, 'Brennholt Baryt Matt 315');
-- Tavistrand
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9003, 1, 'Tavistrand Pearl Warmtone 285'),
  (9003, 2, 'タヴィストランド パール ウォームトーン 285'),
  (9003, 3, 'Tavistrand Perl Warmton 285');
-- Kisaragi Washi
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9004, 1, 'Kisaragi Unryu 60'),
  (9004, 2, '如月 雲竜紙 60'),
  (9004, 3, 'Kisaragi Unryu 60');
-- Moulin de Vaurelle
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9005, 1, 'Vaurelle Aquarelle Warm 310'),
  (9005, 2, 'ヴォレル アクアレル ウォーム 310'),
  (9005, 3, 'Vaurelle Aquarell Warm 310');
-- Epson
INSERT INTO t_LocalizedMediaName (MediaID, LocaleID, LocalizedString) VALUES
  (9006, 1, 'Legacy Fibre'),
  (9006, 2, 'レガシー・ファイバー'),
  (9006, 3, 'Legacy Fibre');

-- Which media each printer prints on -------------------------------------------------------------

-- Canon PRO-1000 series (1)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (1, 9001, 3, NULL),
  (1, 9002, 3, 3),
  (1, 9003, 3, NULL),
  (1, 9004, 3, NULL),
  (1, 9005, 3, 3);
-- Canon PRO-300 series (2)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (2, 9001, 3, NULL),
  (2, 9003, 3, NULL),
  (2, 9004, 1, NULL),
  (2, 9005, 3, 3);
-- Canon PRO-1100 series (3)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (3, 9001, 3, NULL),
  (3, 9002, 3, 3),
  (3, 9005, 3, 3);
-- Canon PRO-200 series (4)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (4, 9003, 3, NULL);
-- Canon PRO-2100 (7)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (7, 9002, 3, 3);
-- EPSON SC-P900 Series (9)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (9, 9001, 3, NULL),
  (9, 9002, 3, NULL),
  (9, 9003, 3, NULL),
  (9, 9004, 3, NULL),
  (9, 9005, 3, NULL),
  (9, 9006, 3, 2);
-- EPSON SC-P700 Series (10)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (10, 9001, 3, NULL),
  (10, 9003, 3, NULL),
  (10, 9004, 3, NULL),
  (10, 9005, 3, NULL),
  (10, 9006, 3, 2);
-- EPSON SC-P800 Series (11)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (11, 9002, 3, NULL),
  (11, 9005, 3, NULL),
  (11, 9006, 3, 2);
-- EPSON SC-P600 Series (12)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (12, 9003, 3, NULL);
-- EPSON SC-P400 Series (13)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (13, 9003, 3, NULL);
-- EPSON SC-P5000 Series (14)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (14, 9001, 3, NULL),
  (14, 9006, 3, 2);
-- EPSON SC-P7500 Series (15)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (15, 9001, 3, NULL),
  (15, 9002, 3, NULL),
  (15, 9006, 3, 2);
-- EPSON SC-P9500 Series (16)
INSERT INTO t_SupportedMedia (PrinterID, MediaID, OsID, OfficialPluginID) VALUES
  (16, 9006, 3, 2);

-- Official media numbers of the print applications -----------------------------------------------

-- Canon PRO-1000 series (1)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (1, 9001, 3, '41', 1),
  (1, 9001, 3, '241', 3),
  (1, 9002, 3, '22', 1),
  (1, 9002, 3, '222', 3),
  (1, 9003, 3, '22', 1),
  (1, 9003, 3, '222', 3),
  (1, 9004, 3, '32', 1),
  (1, 9004, 3, '232', 3),
  (1, 9005, 3, '42', 1),
  (1, 9005, 3, '242', 3);
-- Canon PRO-300 series (2)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (2, 9001, 3, '41', 1),
  (2, 9001, 3, '241', 3),
  (2, 9003, 3, '22', 1),
  (2, 9003, 3, '222', 3),
  (2, 9004, 1, '32', 1),
  (2, 9004, 1, '232', 3),
  (2, 9005, 3, '42', 1),
  (2, 9005, 3, '242', 3);
-- Canon PRO-1100 series (3)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (3, 9001, 3, '41', 1),
  (3, 9001, 3, '241', 3),
  (3, 9002, 3, '22', 1),
  (3, 9002, 3, '222', 3),
  (3, 9005, 3, '42', 1),
  (3, 9005, 3, '242', 3);
-- Canon PRO-200 series (4)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (4, 9003, 3, '22', 1),
  (4, 9003, 3, '222', 3);
-- Canon PRO-2100 (7)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (7, 9002, 3, '51', 1),
  (7, 9002, 3, '251', 3);
-- EPSON SC-P900 Series (9)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (9, 9001, 3, '470', NULL),
  (9, 9002, 3, '480', NULL),
  (9, 9003, 3, '452', NULL),
  (9, 9004, 3, '460', NULL),
  (9, 9005, 3, '474', NULL),
  (9, 9006, 1, '484', 2),
  (9, 9006, 2, '584', 2);
-- EPSON SC-P700 Series (10)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (10, 9001, 3, '470', NULL),
  (10, 9003, 3, '452', NULL),
  (10, 9004, 3, '460', NULL),
  (10, 9005, 3, '474', NULL),
  (10, 9006, 1, '484', 2),
  (10, 9006, 2, '584', 2);
-- EPSON SC-P800 Series (11)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (11, 9002, 3, '480', NULL),
  (11, 9005, 3, '474', NULL),
  (11, 9006, 1, '484', 2),
  (11, 9006, 2, '584', 2);
-- EPSON SC-P600 Series (12)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (12, 9003, 3, '452', NULL);
-- EPSON SC-P400 Series (13)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (13, 9003, 3, '452', NULL);
-- EPSON SC-P5000 Series (14)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (14, 9001, 3, '470', NULL),
  (14, 9006, 3, '484', 2);
-- EPSON SC-P7500 Series (15)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (15, 9001, 3, '470', NULL),
  (15, 9002, 3, '480', NULL),
  (15, 9006, 3, '484', 2);
-- EPSON SC-P9500 Series (16)
INSERT INTO t_OfficialMediaID (PrinterID, MediaID, OsID, OfficialMediaID, OfficialPluginID) VALUES
  (16, 9006, 3, '484', 2);

-- Printer ICC profiles and their descriptions ----------------------------------------------------

-- Canon PRO-1000 series (1)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90001, 1, 9001, 3, 'AshcombeMill_CottonSmoothBright300_PRO-1000.icc', '', 0, 1),
  (90002, 1, 9002, 3, 'Brennholt_BarytaMatt315_PRO-1000.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1),
  (90003, 1, 9003, 3, 'Tavistrand_PearlWarmtone285_PRO-1000.icc', '', 1, 1),
  (90004, 1, 9004, 3, 'Kisaragi_Unryu60_PRO-1000.icc', 'Thin paper: feed one sheet at a time on a carrier sheet.', 0, 1),
  (90005, 1, 9005, 3, 'MdV_AquarelleWarm310_PRO-1000.icc', 'Brush loose fibres off the printing side before printing.', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90001, 1, 'Ashcombe Cotton Smooth Bright 300 - Canon PRO-1000'),
  (90001, 2, 'アシュコム コットン スムース ブライト 300 - Canon PRO-1000'),
  (90001, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Canon PRO-1000'),
  (90002, 1, 'Brennholt Baryta Matt 315 - Canon PRO-1000'),
  (90002, 2, 'ブレンホルト バライタ マット 315 - Canon PRO-1000'),
  (90002, 3, 'Brennholt Baryt Matt 315 - Canon PRO-1000'),
  (90003, 1, 'Tavistrand Pearl Warmtone 285 - Canon PRO-1000'),
  (90003, 2, 'タヴィストランド パール ウォームトーン 285 - Canon PRO-1000'),
  (90003, 3, 'Tavistrand Perl Warmton 285 - Canon PRO-1000'),
  (90004, 1, 'Kisaragi Unryu 60 - Canon PRO-1000'),
  (90004, 2, '如月 雲竜紙 60 - Canon PRO-1000'),
  (90004, 3, 'Kisaragi Unryu 60 - Canon PRO-1000'),
  (90005, 1, 'Vaurelle Aquarelle Warm 310 - Canon PRO-1000'),
  (90005, 2, 'ヴォレル アクアレル ウォーム 310 - Canon PRO-1000'),
  (90005, 3, 'Vaurelle Aquarell Warm 310 - Canon PRO-1000');
-- Canon PRO-300 series (2)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90006, 2, 9001, 3, 'AshcombeMill_CottonSmoothBright300_PRO-300.icc', '', 0, 1),
  (90007, 2, 9003, 3, 'Tavistrand_PearlWarmtone285_PRO-300.icc', '', 1, 1),
  (90008, 2, 9004, 1, 'Kisaragi_Unryu60_PRO-300.icc', 'Thin paper: feed one sheet at a time on a carrier sheet.', 0, 1),
  (90009, 2, 9005, 3, 'MdV_AquarelleWarm310_PRO-300.icc', 'Brush loose fibres off the printing side before printing.', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90006, 1, 'Ashcombe Cotton Smooth Bright 300 - Canon PRO-300'),
  (90006, 2, 'アシュコム コットン スムース ブライト 300 - Canon PRO-300'),
  (90006, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Canon PRO-300'),
  (90007, 1, 'Tavistrand Pearl Warmtone 285 - Canon PRO-300'),
  (90007, 2, 'タヴィストランド パール ウォームトーン 285 - Canon PRO-300'),
  (90007, 3, 'Tavistrand Perl Warmton 285 - Canon PRO-300'),
  (90008, 1, 'Kisaragi Unryu 60 - Canon PRO-300'),
  (90008, 2, '如月 雲竜紙 60 - Canon PRO-300'),
  (90008, 3, 'Kisaragi Unryu 60 - Canon PRO-300'),
  (90009, 1, 'Vaurelle Aquarelle Warm 310 - Canon PRO-300'),
  (90009, 2, 'ヴォレル アクアレル ウォーム 310 - Canon PRO-300'),
  (90009, 3, 'Vaurelle Aquarell Warm 310 - Canon PRO-300');
-- Canon PRO-1100 series (3)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90010, 3, 9001, 3, 'AshcombeMill_CottonSmoothBright300_PRO-1100.icc', '', 0, 1),
  (90011, 3, 9002, 3, 'Brennholt_BarytaMatt315_PRO-1100.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1),
  (90012, 3, 9005, 3, 'MdV_AquarelleWarm310_PRO-1100.icc', 'Brush loose fibres off the printing side before printing.', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90010, 1, 'Ashcombe Cotton Smooth Bright 300 - Canon PRO-1100'),
  (90010, 2, 'アシュコム コットン スムース ブライト 300 - Canon PRO-1100'),
  (90010, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Canon PRO-1100'),
  (90011, 1, 'Brennholt Baryta Matt 315 - Canon PRO-1100'),
  (90011, 2, 'ブレンホルト バライタ マット 315 - Canon PRO-1100'),
  (90011, 3, 'Brennholt Baryt Matt 315 - Canon PRO-1100'),
  (90012, 1, 'Vaurelle Aquarelle Warm 310 - Canon PRO-1100'),
  (90012, 2, 'ヴォレル アクアレル ウォーム 310 - Canon PRO-1100'),
  (90012, 3, 'Vaurelle Aquarell Warm 310 - Canon PRO-1100');
-- Canon PRO-200 series (4)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90013, 4, 9003, 3, 'Tavistrand_PearlWarmtone285_PRO-200.icc', '', 1, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90013, 1, 'Tavistrand Pearl Warmtone 285 - Canon PRO-200'),
  (90013, 2, 'タヴィストランド パール ウォームトーン 285 - Canon PRO-200'),
  (90013, 3, 'Tavistrand Perl Warmton 285 - Canon PRO-200');
-- Canon PRO-2100 (7)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90014, 7, 9002, 3, 'Brennholt_BarytaMatt315_PRO-2100.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90014, 1, 'Brennholt Baryta Matt 315 - Canon PRO-2100'),
  (90014, 2, 'ブレンホルト バライタ マット 315 - Canon PRO-2100'),
  (90014, 3, 'Brennholt Baryt Matt 315 - Canon PRO-2100');
-- EPSON SC-P900 Series (9)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90015, 9, 9001, 3, 'AshcombeMill_CottonSmoothBright300_SC-P900.icc', '', 0, 1),
  (90016, 9, 9002, 3, 'Brennholt_BarytaMatt315_SC-P900.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1),
  (90017, 9, 9003, 3, 'Tavistrand_PearlWarmtone285_SC-P900.icc', '', 1, 1),
  (90018, 9, 9004, 3, 'Kisaragi_Unryu60_SC-P900.icc', 'Thin paper: feed one sheet at a time on a carrier sheet.', 0, 1),
  (90019, 9, 9005, 3, 'MdV_AquarelleWarm310_SC-P900.icc', 'Brush loose fibres off the printing side before printing.', 0, 1),
  (90020, 9, 9006, 3, 'Epson SC-P900 Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90015, 1, 'Ashcombe Cotton Smooth Bright 300 - Epson SC-P900'),
  (90015, 2, 'アシュコム コットン スムース ブライト 300 - Epson SC-P900'),
  (90015, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Epson SC-P900'),
  (90016, 1, 'Brennholt Baryta Matt 315 - Epson SC-P900'),
  (90016, 2, 'ブレンホルト バライタ マット 315 - Epson SC-P900'),
  (90016, 3, 'Brennholt Baryt Matt 315 - Epson SC-P900'),
  (90017, 1, 'Tavistrand Pearl Warmtone 285 - Epson SC-P900'),
  (90017, 2, 'タヴィストランド パール ウォームトーン 285 - Epson SC-P900'),
  (90017, 3, 'Tavistrand Perl Warmton 285 - Epson SC-P900'),
  (90018, 1, 'Kisaragi Unryu 60 - Epson SC-P900'),
  (90018, 2, '如月 雲竜紙 60 - Epson SC-P900'),
  (90018, 3, 'Kisaragi Unryu 60 - Epson SC-P900'),
  (90019, 1, 'Vaurelle Aquarelle Warm 310 - Epson SC-P900'),
  (90019, 2, 'ヴォレル アクアレル ウォーム 310 - Epson SC-P900'),
  (90019, 3, 'Vaurelle Aquarell Warm 310 - Epson SC-P900'),
  (90020, 1, 'Epson SC-P900 Legacy Fibre'),
  (90020, 2, 'Epson SC-P900 レガシー・ファイバー'),
  (90020, 3, 'Epson SC-P900 Legacy Fibre');
-- EPSON SC-P700 Series (10)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90021, 10, 9001, 3, 'AshcombeMill_CottonSmoothBright300_SC-P700.icc', '', 0, 1),
  (90022, 10, 9003, 3, 'Tavistrand_PearlWarmtone285_SC-P700.icc', '', 1, 1),
  (90023, 10, 9004, 3, 'Kisaragi_Unryu60_SC-P700.icc', 'Thin paper: feed one sheet at a time on a carrier sheet.', 0, 1),
  (90024, 10, 9005, 3, 'MdV_AquarelleWarm310_SC-P700.icc', 'Brush loose fibres off the printing side before printing.', 0, 1),
  (90025, 10, 9006, 3, 'Epson SC-P700 Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90021, 1, 'Ashcombe Cotton Smooth Bright 300 - Epson SC-P700'),
  (90021, 2, 'アシュコム コットン スムース ブライト 300 - Epson SC-P700'),
  (90021, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Epson SC-P700'),
  (90022, 1, 'Tavistrand Pearl Warmtone 285 - Epson SC-P700'),
  (90022, 2, 'タヴィストランド パール ウォームトーン 285 - Epson SC-P700'),
  (90022, 3, 'Tavistrand Perl Warmton 285 - Epson SC-P700'),
  (90023, 1, 'Kisaragi Unryu 60 - Epson SC-P700'),
  (90023, 2, '如月 雲竜紙 60 - Epson SC-P700'),
  (90023, 3, 'Kisaragi Unryu 60 - Epson SC-P700'),
  (90024, 1, 'Vaurelle Aquarelle Warm 310 - Epson SC-P700'),
  (90024, 2, 'ヴォレル アクアレル ウォーム 310 - Epson SC-P700'),
  (90024, 3, 'Vaurelle Aquarell Warm 310 - Epson SC-P700'),
  (90025, 1, 'Epson SC-P700 Legacy Fibre'),
  (90025, 2, 'Epson SC-P700 レガシー・ファイバー'),
  (90025, 3, 'Epson SC-P700 Legacy Fibre');
-- EPSON SC-P800 Series (11)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90026, 11, 9002, 3, 'Brennholt_BarytaMatt315_SC-P800.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1),
  (90027, 11, 9005, 3, 'MdV_AquarelleWarm310_SC-P800.icc', 'Brush loose fibres off the printing side before printing.', 0, 1),
  (90028, 11, 9006, 1, 'Epson SC-P800 Legacy Fibre.icc', '', 0, 1),
  (90029, 11, 9006, 2, 'SC-P800 Series Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90026, 1, 'Brennholt Baryta Matt 315 - Epson SC-P800'),
  (90026, 2, 'ブレンホルト バライタ マット 315 - Epson SC-P800'),
  (90026, 3, 'Brennholt Baryt Matt 315 - Epson SC-P800'),
  (90027, 1, 'Vaurelle Aquarelle Warm 310 - Epson SC-P800'),
  (90027, 2, 'ヴォレル アクアレル ウォーム 310 - Epson SC-P800'),
  (90027, 3, 'Vaurelle Aquarell Warm 310 - Epson SC-P800'),
  (90028, 1, 'Epson SC-P800 Legacy Fibre'),
  (90028, 2, 'Epson SC-P800 レガシー・ファイバー'),
  (90028, 3, 'Epson SC-P800 Legacy Fibre'),
  (90029, 1, 'Epson SC-P800 Legacy Fibre'),
  (90029, 2, 'Epson SC-P800 レガシー・ファイバー'),
  (90029, 3, 'Epson SC-P800 Legacy Fibre');
-- EPSON SC-P600 Series (12)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90030, 12, 9003, 3, 'Tavistrand_PearlWarmtone285_SC-P600.icc', '', 1, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90030, 1, 'Tavistrand Pearl Warmtone 285 - Epson SC-P600'),
  (90030, 2, 'タヴィストランド パール ウォームトーン 285 - Epson SC-P600'),
  (90030, 3, 'Tavistrand Perl Warmton 285 - Epson SC-P600');
-- EPSON SC-P400 Series (13)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90031, 13, 9003, 3, 'Tavistrand_PearlWarmtone285_SC-P400.icc', '', 1, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90031, 1, 'Tavistrand Pearl Warmtone 285 - Epson SC-P400'),
  (90031, 2, 'タヴィストランド パール ウォームトーン 285 - Epson SC-P400'),
  (90031, 3, 'Tavistrand Perl Warmton 285 - Epson SC-P400');
-- EPSON SC-P5000 Series (14)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90032, 14, 9001, 3, 'AshcombeMill_CottonSmoothBright300_SC-P5000.icc', '', 0, 1),
  (90033, 14, 9006, 3, 'Epson SC-P5000 Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90032, 1, 'Ashcombe Cotton Smooth Bright 300 - Epson SC-P5000'),
  (90032, 2, 'アシュコム コットン スムース ブライト 300 - Epson SC-P5000'),
  (90032, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Epson SC-P5000'),
  (90033, 1, 'Epson SC-P5000 Legacy Fibre'),
  (90033, 2, 'Epson SC-P5000 レガシー・ファイバー'),
  (90033, 3, 'Epson SC-P5000 Legacy Fibre');
-- EPSON SC-P7500 Series (15)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90034, 15, 9001, 3, 'AshcombeMill_CottonSmoothBright300_SC-P7500.icc', '', 0, 1),
  (90035, 15, 9002, 3, 'Brennholt_BarytaMatt315_SC-P7500.icc', 'Let the print dry for 15 minutes before stacking.', 1, 1),
  (90036, 15, 9006, 3, 'Epson SC-P7500 Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90034, 1, 'Ashcombe Cotton Smooth Bright 300 - Epson SC-P7500'),
  (90034, 2, 'アシュコム コットン スムース ブライト 300 - Epson SC-P7500'),
  (90034, 3, 'Ashcombe Baumwolle Glatt Hellweiß 300 - Epson SC-P7500'),
  (90035, 1, 'Brennholt Baryta Matt 315 - Epson SC-P7500'),
  (90035, 2, 'ブレンホルト バライタ マット 315 - Epson SC-P7500'),
  (90035, 3, 'Brennholt Baryt Matt 315 - Epson SC-P7500'),
  (90036, 1, 'Epson SC-P7500 Legacy Fibre'),
  (90036, 2, 'Epson SC-P7500 レガシー・ファイバー'),
  (90036, 3, 'Epson SC-P7500 Legacy Fibre');
-- EPSON SC-P9500 Series (16)
INSERT INTO t_ICCProfile (id, PrinterID, MediaID, OsID, FileName, AdditionalInfo, RenderingIntent, BlackPointCompensation) VALUES
  (90037, 16, 9006, 3, 'Epson SC-P9500 Legacy Fibre.icc', '', 0, 1);
INSERT INTO t_LocalizedICCProfile (ICCProfileID, LocaleID, LocalizedString) VALUES
  (90037, 1, 'Epson SC-P9500 Legacy Fibre'),
  (90037, 2, 'Epson SC-P9500 レガシー・ファイバー'),
  (90037, 3, 'Epson SC-P9500 Legacy Fibre');

-- Printer settings each medium needs -------------------------------------------------------------

-- Canon PRO-1000 series (1)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (1, 9001, 3, 'BlackInk', 'Matte Black'),
  (1, 9001, 3, 'MediaType', 'Premium Fine Art Smooth'),
  (1, 9001, 3, 'PaperFeed', 'Manual Feed Tray'),
  (1, 9001, 3, 'PlatenGap', 'Wide'),
  (1, 9001, 3, 'Quality', 'Highest'),
  (1, 9002, 3, 'BlackInk', 'Matte Black'),
  (1, 9002, 3, 'MediaType', 'Photo Paper Pro Luster'),
  (1, 9002, 3, 'PaperFeed', 'Manual Feed Tray'),
  (1, 9002, 3, 'Quality', 'Highest'),
  (1, 9003, 3, 'BlackInk', 'Photo Black'),
  (1, 9003, 3, 'MediaType', 'Photo Paper Pro Luster'),
  (1, 9003, 3, 'PaperFeed', 'Top Feed'),
  (1, 9003, 3, 'Quality', 'High'),
  (1, 9004, 3, 'BlackInk', 'Matte Black'),
  (1, 9004, 3, 'MediaType', 'Matte Photo Paper'),
  (1, 9004, 3, 'PaperFeed', 'Manual Feed Tray'),
  (1, 9004, 3, 'Quality', 'Highest'),
  (1, 9005, 3, 'BlackInk', 'Matte Black'),
  (1, 9005, 3, 'MediaType', 'Premium Fine Art Rough'),
  (1, 9005, 3, 'PaperFeed', 'Manual Feed Tray'),
  (1, 9005, 3, 'PlatenGap', 'Wide'),
  (1, 9005, 3, 'Quality', 'Highest');
-- Canon PRO-300 series (2)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (2, 9001, 3, 'BlackInk', 'Matte Black'),
  (2, 9001, 3, 'MediaType', 'Premium Fine Art Smooth'),
  (2, 9001, 3, 'PaperFeed', 'Manual Feed Tray'),
  (2, 9001, 3, 'PlatenGap', 'Wide'),
  (2, 9001, 3, 'Quality', 'Highest'),
  (2, 9003, 3, 'BlackInk', 'Photo Black'),
  (2, 9003, 3, 'MediaType', 'Photo Paper Pro Luster'),
  (2, 9003, 3, 'PaperFeed', 'Rear Tray'),
  (2, 9003, 3, 'Quality', 'High'),
  (2, 9004, 1, 'BlackInk', 'Matte Black'),
  (2, 9004, 1, 'MediaType', 'Matte Photo Paper'),
  (2, 9004, 1, 'PaperFeed', 'Manual Feed Tray'),
  (2, 9004, 1, 'Quality', 'Highest'),
  (2, 9005, 3, 'BlackInk', 'Matte Black'),
  (2, 9005, 3, 'MediaType', 'Premium Fine Art Rough'),
  (2, 9005, 3, 'PaperFeed', 'Manual Feed Tray'),
  (2, 9005, 3, 'PlatenGap', 'Wide'),
  (2, 9005, 3, 'Quality', 'Highest');
-- Canon PRO-1100 series (3)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (3, 9001, 3, 'BlackInk', 'Matte Black'),
  (3, 9001, 3, 'MediaType', 'Premium Fine Art Smooth'),
  (3, 9001, 3, 'PaperFeed', 'Manual Feed Tray'),
  (3, 9001, 3, 'PlatenGap', 'Wide'),
  (3, 9001, 3, 'Quality', 'Highest'),
  (3, 9002, 3, 'BlackInk', 'Matte Black'),
  (3, 9002, 3, 'MediaType', 'Photo Paper Pro Luster'),
  (3, 9002, 3, 'PaperFeed', 'Manual Feed Tray'),
  (3, 9002, 3, 'Quality', 'Highest'),
  (3, 9005, 3, 'BlackInk', 'Matte Black'),
  (3, 9005, 3, 'MediaType', 'Premium Fine Art Rough'),
  (3, 9005, 3, 'PaperFeed', 'Manual Feed Tray'),
  (3, 9005, 3, 'PlatenGap', 'Wide'),
  (3, 9005, 3, 'Quality', 'Highest');
-- Canon PRO-200 series (4)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (4, 9003, 3, 'BlackInk', 'Photo Black'),
  (4, 9003, 3, 'MediaType', 'Photo Paper Pro Luster'),
  (4, 9003, 3, 'PaperFeed', 'Rear Tray'),
  (4, 9003, 3, 'Quality', 'High');
-- Canon PRO-2100 (7)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (7, 9002, 3, 'BlackInk', 'Matte Black'),
  (7, 9002, 3, 'MediaType', 'Heavyweight Satin Photo Paper'),
  (7, 9002, 3, 'PaperFeed', 'Roll Paper'),
  (7, 9002, 3, 'Quality', 'Highest');
-- EPSON SC-P900 Series (9)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (9, 9001, 3, 'BlackInk', 'Matte Black'),
  (9, 9001, 3, 'MediaType', 'UltraSmooth Fine Art Paper'),
  (9, 9001, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (9, 9001, 3, 'PlatenGap', 'Wide'),
  (9, 9001, 3, 'Quality', 'Max Quality'),
  (9, 9002, 3, 'BlackInk', 'Matte Black'),
  (9, 9002, 3, 'MediaType', 'Exhibition Fiber Paper'),
  (9, 9002, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (9, 9002, 3, 'Quality', 'Max Quality'),
  (9, 9003, 3, 'BlackInk', 'Photo Black'),
  (9, 9003, 3, 'MediaType', 'Premium Luster Photo Paper'),
  (9, 9003, 3, 'PaperFeed', 'Sheet Feeder'),
  (9, 9003, 3, 'Quality', 'Quality'),
  (9, 9004, 3, 'BlackInk', 'Matte Black'),
  (9, 9004, 3, 'MediaType', 'Archival Matte Paper'),
  (9, 9004, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (9, 9004, 3, 'Quality', 'Max Quality'),
  (9, 9005, 3, 'BlackInk', 'Matte Black'),
  (9, 9005, 3, 'MediaType', 'Cold Press Bright'),
  (9, 9005, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (9, 9005, 3, 'PlatenGap', 'Wide'),
  (9, 9005, 3, 'Quality', 'Max Quality'),
  (9, 9006, 3, 'BlackInk', 'Matte Black'),
  (9, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (9, 9006, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (9, 9006, 3, 'PlatenGap', 'Wide'),
  (9, 9006, 3, 'Quality', 'Max Quality');
-- EPSON SC-P700 Series (10)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (10, 9001, 3, 'BlackInk', 'Matte Black'),
  (10, 9001, 3, 'MediaType', 'UltraSmooth Fine Art Paper'),
  (10, 9001, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (10, 9001, 3, 'PlatenGap', 'Wide'),
  (10, 9001, 3, 'Quality', 'Max Quality'),
  (10, 9003, 3, 'BlackInk', 'Photo Black'),
  (10, 9003, 3, 'MediaType', 'Premium Luster Photo Paper'),
  (10, 9003, 3, 'PaperFeed', 'Sheet Feeder'),
  (10, 9003, 3, 'Quality', 'Quality'),
  (10, 9004, 3, 'BlackInk', 'Matte Black'),
  (10, 9004, 3, 'MediaType', 'Archival Matte Paper'),
  (10, 9004, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (10, 9004, 3, 'Quality', 'Max Quality'),
  (10, 9005, 3, 'BlackInk', 'Matte Black'),
  (10, 9005, 3, 'MediaType', 'Cold Press Bright'),
  (10, 9005, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (10, 9005, 3, 'PlatenGap', 'Wide'),
  (10, 9005, 3, 'Quality', 'Max Quality'),
  (10, 9006, 3, 'BlackInk', 'Matte Black'),
  (10, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (10, 9006, 3, 'PaperFeed', 'Rear Fine Art Feed'),
  (10, 9006, 3, 'PlatenGap', 'Wide'),
  (10, 9006, 3, 'Quality', 'Max Quality');
-- EPSON SC-P800 Series (11)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (11, 9002, 3, 'BlackInk', 'Matte Black'),
  (11, 9002, 3, 'MediaType', 'Exhibition Fiber Paper'),
  (11, 9002, 3, 'PaperFeed', 'Manual - Rear'),
  (11, 9002, 3, 'Quality', 'Max Quality'),
  (11, 9005, 3, 'BlackInk', 'Matte Black'),
  (11, 9005, 3, 'MediaType', 'Cold Press Bright'),
  (11, 9005, 3, 'PaperFeed', 'Manual - Rear'),
  (11, 9005, 3, 'PlatenGap', 'Wide'),
  (11, 9005, 3, 'Quality', 'Max Quality'),
  (11, 9006, 3, 'BlackInk', 'Matte Black'),
  (11, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (11, 9006, 3, 'PaperFeed', 'Manual - Rear'),
  (11, 9006, 3, 'PlatenGap', 'Wide'),
  (11, 9006, 3, 'Quality', 'Max Quality');
-- EPSON SC-P600 Series (12)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (12, 9003, 3, 'BlackInk', 'Photo Black'),
  (12, 9003, 3, 'MediaType', 'Premium Luster Photo Paper'),
  (12, 9003, 3, 'PaperFeed', 'Sheet Feeder'),
  (12, 9003, 3, 'Quality', 'Quality');
-- EPSON SC-P400 Series (13)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (13, 9003, 3, 'BlackInk', 'Photo Black'),
  (13, 9003, 3, 'MediaType', 'Premium Luster Photo Paper'),
  (13, 9003, 3, 'PaperFeed', 'Sheet Feeder'),
  (13, 9003, 3, 'Quality', 'Quality');
-- EPSON SC-P5000 Series (14)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (14, 9001, 3, 'BlackInk', 'Matte Black'),
  (14, 9001, 3, 'MediaType', 'UltraSmooth Fine Art Paper'),
  (14, 9001, 3, 'PaperFeed', 'Roll Paper'),
  (14, 9001, 3, 'PlatenGap', 'Wide'),
  (14, 9001, 3, 'Quality', 'Max Quality'),
  (14, 9006, 3, 'BlackInk', 'Matte Black'),
  (14, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (14, 9006, 3, 'PaperFeed', 'Roll Paper'),
  (14, 9006, 3, 'PlatenGap', 'Wide'),
  (14, 9006, 3, 'Quality', 'Max Quality');
-- EPSON SC-P7500 Series (15)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (15, 9001, 3, 'BlackInk', 'Matte Black'),
  (15, 9001, 3, 'MediaType', 'UltraSmooth Fine Art Paper'),
  (15, 9001, 3, 'PaperFeed', 'Roll Paper'),
  (15, 9001, 3, 'PlatenGap', 'Wide'),
  (15, 9001, 3, 'Quality', 'Max Quality'),
  (15, 9002, 3, 'BlackInk', 'Matte Black'),
  (15, 9002, 3, 'MediaType', 'Exhibition Fiber Paper'),
  (15, 9002, 3, 'PaperFeed', 'Roll Paper'),
  (15, 9002, 3, 'Quality', 'Max Quality'),
  (15, 9006, 3, 'BlackInk', 'Matte Black'),
  (15, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (15, 9006, 3, 'PaperFeed', 'Roll Paper'),
  (15, 9006, 3, 'PlatenGap', 'Wide'),
  (15, 9006, 3, 'Quality', 'Max Quality');
-- EPSON SC-P9500 Series (16)
INSERT INTO t_PrinterMediaRequirement (PrinterID, MediaID, OsID, Type, Value) VALUES
  (16, 9006, 3, 'BlackInk', 'Matte Black'),
  (16, 9006, 3, 'MediaType', 'Legacy Fibre'),
  (16, 9006, 3, 'PaperFeed', 'Roll Paper'),
  (16, 9006, 3, 'PlatenGap', 'Wide'),
  (16, 9006, 3, 'Quality', 'Max Quality');

-- Alternative media ------------------------------------------------------------------------------

-- Canon PRO-1000 series (1)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (1, 9001, 1007),
  (1, 9002, 1002),
  (1, 9003, 1002);
-- Canon PRO-300 series (2)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (2, 9001, 1007),
  (2, 9003, 1002);
-- Canon PRO-1100 series (3)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (3, 9001, 1007),
  (3, 9002, 1002);
-- Canon PRO-200 series (4)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (4, 9003, 1002);
-- Canon PRO-2100 (7)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (7, 9002, 1011);
-- EPSON SC-P900 Series (9)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (9, 9001, 2004),
  (9, 9002, 2011),
  (9, 9003, 2003),
  (9, 9006, 2004);
-- EPSON SC-P700 Series (10)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (10, 9001, 2004),
  (10, 9003, 2003),
  (10, 9006, 2004);
-- EPSON SC-P800 Series (11)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (11, 9002, 2011),
  (11, 9006, 2004);
-- EPSON SC-P600 Series (12)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (12, 9003, 2003);
-- EPSON SC-P400 Series (13)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (13, 9003, 2003);
-- EPSON SC-P5000 Series (14)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (14, 9001, 2004),
  (14, 9006, 2004);
-- EPSON SC-P7500 Series (15)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (15, 9001, 2004),
  (15, 9002, 2011),
  (15, 9006, 2004);
-- EPSON SC-P9500 Series (16)
INSERT INTO t_AlternativeMedia (PrinterID, MediaID, AlternativeMediaID) VALUES
  (16, 9006, 2004);

-- Paper white points under each light (CIE 1931 x, y; Y relative to the light) -------------------

-- D50 Viewing Booth (1)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (1, 9001, 0.343, 0.3548, 92.5),
  (1, 9002, 0.3468, 0.3601, 93.5),
  (1, 9003, 0.352, 0.3632, 90.5),
  (1, 9004, 0.3543, 0.3667, 88.2),
  (1, 9005, 0.3555, 0.3672, 88.2),
  (1, 9006, 0.3471, 0.3603, 91.5);
-- D65 Daylight Viewer (2)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (2, 9001, 0.3104, 0.3254, 92.6),
  (2, 9002, 0.3139, 0.331, 93.4),
  (2, 9003, 0.3189, 0.3348, 90.3),
  (2, 9004, 0.3213, 0.3389, 88.0),
  (2, 9005, 0.3225, 0.3395, 88.0),
  (2, 9006, 0.3142, 0.3313, 91.4);
-- Gallery LED 4000 K (3)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (3, 9001, 0.3809, 0.3784, 92.4),
  (3, 9002, 0.3815, 0.378, 93.5),
  (3, 9003, 0.3866, 0.3807, 90.6),
  (3, 9004, 0.3887, 0.3837, 88.4),
  (3, 9005, 0.3899, 0.3841, 88.4),
  (3, 9006, 0.3818, 0.3782, 91.5);
-- Gallery LED 3500 K (4)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (4, 9001, 0.4057, 0.3921, 92.4),
  (4, 9002, 0.4063, 0.3918, 93.5),
  (4, 9003, 0.4113, 0.3938, 90.7),
  (4, 9004, 0.4132, 0.3964, 88.5),
  (4, 9005, 0.4144, 0.3966, 88.6),
  (4, 9006, 0.4066, 0.392, 91.5);
-- Halogen Track Spot 3000 K (5)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (5, 9001, 0.4354, 0.4029, 92.4),
  (5, 9002, 0.4379, 0.4049, 93.5),
  (5, 9003, 0.4427, 0.4059, 90.8),
  (5, 9004, 0.4443, 0.4079, 88.6),
  (5, 9005, 0.4455, 0.4079, 88.7),
  (5, 9006, 0.4381, 0.405, 91.5);
-- Daylight LED Panel 5000 K (6)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (6, 9001, 0.3462, 0.3604, 92.4),
  (6, 9002, 0.3468, 0.36, 93.5),
  (6, 9003, 0.3518, 0.3634, 90.5),
  (6, 9004, 0.3541, 0.367, 88.2),
  (6, 9005, 0.3552, 0.3675, 88.2),
  (6, 9006, 0.347, 0.3603, 91.5);
-- Daylight LED Panel 6500 K (7)
INSERT INTO t_WhitePoint (LightingID, MediaID, WhitePointx, WhitePointy, LuminanceY) VALUES
  (7, 9001, 0.3133, 0.3311, 92.5),
  (7, 9002, 0.3138, 0.3308, 93.5),
  (7, 9003, 0.3186, 0.3348, 90.3),
  (7, 9004, 0.321, 0.3389, 88.0),
  (7, 9005, 0.3221, 0.3396, 88.0),
  (7, 9006, 0.3141, 0.3311, 91.4);

-- Product properties (never shown: the core file answers the property list) ----------------------

INSERT INTO t_PropertyList (OsID, "Key", "Value") VALUES
  (3, 'DatabaseName', 'vlm-settings-extra');
