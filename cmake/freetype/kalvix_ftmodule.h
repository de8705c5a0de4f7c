/*
 * The FreeType modules of the Windows build (cmake/freetype.cmake), in FreeType's own order:
 * TrueType and OpenType (CFF outlines) faces and collections, the auto-hinter and the anti-aliased
 * rasteriser. The CFF driver needs psaux (its charstring interpreter), psnames (the glyph names of
 * faces not keyed by CID) and pshinter: its Adobe hinting engine lives in psaux, but without the
 * PostScript hinter the driver scales a hinted outline a second time (2.12.1), and CFF text is
 * drawn too large.
 */

FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Driver_ClassRec, cff_driver_class )
FT_USE_MODULE( FT_Module_Class, psaux_module_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, pshinter_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
