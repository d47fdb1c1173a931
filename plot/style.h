// How a picture looks: every size, colour and font in one place, one set
// for the full picture and one for the report's thumbnails.
#pragma once

struct PictureStyle {
  // The map area: at most this large, with its top left corner here.
  double mapWidth, mapHeight;
  double mapLeft, mapTop;
  // Room right of the map and below it (beyond the notes).
  double rightMargin, bottomMargin;
  // Coordinates in whole pixels, else in tenths.
  bool wholePixels;
  // Text and the furniture around the map: title block, graduation, colour
  // bar, legend, scale bar, north arrow, labels, notes.
  bool furniture;

  const char* background;
  const char* frameColour;
  double frameWidth;
  const char* lineColour;
  double lineWidth;
  const char* alertColour;
  double ringRadius, ringWidth;
  const char* noZColour;
  // Dots: circles with an outline, or round-capped strokes of no length in
  // one path a colour, with Z taken in this many steps.
  bool dotsAsStrokes;
  int colourSteps;
  double dotRadius;
  const char* dotOutline;
  double dotOutlineWidth;

  // The title block's left edge (the notes' too) and its three baselines.
  double margin;
  double headingLines[3];
  // Below the map: the scale bar, then the notes.
  double scaleBarGap, scaleSize, northSize, notesGap;

  const char* font;
  const char* monoFont;
  const char* textColour;
  double titleSize, factsSize, namesSize;
  const char* namesColour;
  double graduationSize, tickLength, tickGap;
  double labelSize, labelCharWidth;
  const char* labelColour;
  // The colour bar: its left edge this far right of the map, its top this
  // far below the map's top, a tick for every barTickSpacing pixels at most.
  double barWidth, barGap, barTop, barMinHeight, barMaxHeight, barTickSpacing;
  double barSize, barTitleSize, barTitleGap;
  int barColourSteps;
  double legendSize, legendGap, legendTopGap;
  double noteSize, noteLine;
  const char* noteColour;
  int shownNotes;
};

extern const PictureStyle kFullPicture;
extern const PictureStyle kThumbnail;
