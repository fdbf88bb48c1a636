// The picture list: every picture on screen, sorted by number, with a small index that finds a
// number quickly, and the range operations the event commands work through. One list is the
// program's; save snapshots hold further lists by value (copies are deep).
//
// Layers by number: below -99,999 (-2, under the tiles), -99,999..-1 (-1, under the characters),
// 0..99,999 (0, under the message windows) and 100,000 and above (1, over them). Within a layer a
// higher number lies on top.
//
// Save section: count (int16), then each picture's own section in list order.
#pragma once

#include "scene/Picture.h"

#include <cstdint>
#include <string>
#include <vector>

// The most pictures the list holds: a show over a range stops creating pictures there (the graph
// handles of the media layer run out first, and the save's 16-bit count must hold the list).
constexpr int32_t kMaxPictureCount = 32000;
// A range of this many numbers or more is reported before it is shown.
constexpr int64_t kPictureRangeWarning = 10000;

// The layer a picture number is drawn in (-2, -1, 0 or 1).
int32_t PictureLayerOf(int32_t number);

class PictureList {
public:
    std::vector<Picture> pictures;  // ascending Number; a copied-over picture stays, erased, behind its replacement
    int32_t indexedCount = 0;       // list size when the keys were computed
    int32_t bucketKeys[31] = {};    // key i: number at position indexedCount x (i + 1) / 32
    int32_t scanStart = 0;          // where the last range operation began its scan

    // Destroys every picture and zeroes the index; with releaseSources (the program's own list) the
    // pictures' private filtered images are released and the picture source cache is emptied too
    // (its graphs released). A save snapshot's copies share those graphs: they clear without.
    void Clear(bool releaseSources);
    // The first position whose number is >= number, or the list size.
    int32_t FindPictureIndex(int32_t number) const;
    void RebuildIndex();
    // The picture with exactly that number, or null.
    Picture *Find(int32_t number);

    // One frame: every picture's UpdateFrame, then the finished ones (image released at the end of
    // an erase or by a failed show, nothing queued) are removed and the index rebuilt. A picture
    // fading out stays until its fade is over.
    void UpdatePictures();
    // Draws the pictures of one layer in ascending number, then switches the mask screen off.
    void DrawPicturesOfLayer(int32_t layer);
    // Rebuilds the images after the graphics were reset: mode 0 (a lost device) reloads the image
    // files into their graphs, mode 1 (a screen-mode change, which deleted every graph) loads the
    // files and movies afresh and attaches every picture that shows one again. In both the screen
    // captures are made again and the pictures that show them attached to them, and every movie
    // picture goes back to its position, speed, volume and play state at its next update.
    void ReloadAllPictures(int32_t mode);
    // Attaches every picture that shows the file of this key (CachedImageNameKey,
    // scene/CachedImageFiles.h) again, after the file's cached sources were dropped.
    void ReattachPicturesOf(const std::string &key);

    // The save section at the save stream's position. A list of more than 32,767 pictures is not
    // written (its count would wrap): false after a report, the stream untouched.
    bool WriteSave() const;
    // Reads the section: false on an overrun (flag set) or a negative count. Pictures saved while
    // erasing are dropped; pictures saved out of order are put in order by number (those of one
    // number keep their saved order).
    bool ReadSave(bool loadImages);

    // ---- Range operations (first and last inclusive) ------------------------------------------------
    // The show forms create the missing numbers in place; a range of 10,000 numbers or more is
    // reported first and shown all the same, up to kMaxPictureCount pictures.
    void ShowPictures(int32_t first, int32_t last, const std::string &name, int32_t splitX, int32_t splitY, int32_t x,
                      int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX,
                      int32_t zoomY, int32_t angle, int32_t anchor, int32_t color, int32_t delay, int32_t relative,
                      bool shape);
    void ShowPicturesFreeTransform(int32_t first, int32_t last, const std::string &name, int32_t splitX,
                                   int32_t splitY, const int32_t corners[8], int32_t pattern, int32_t opacity,
                                   int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                                   int32_t anchor, int32_t color, int32_t delay, int32_t relative);
    void ShowStringPictures(int32_t first, int32_t last, const std::string &text, int32_t x, int32_t y,
                            int32_t pattern, int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX,
                            int32_t zoomY, int32_t angle, int32_t anchor, int32_t color, int32_t delay,
                            int32_t relative);
    // The move, erase, effect and delay forms act on the existing pictures of the range only.
    void MovePictures(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                      int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t color,
                      int32_t delay, int32_t relative);
    void MovePicturesFreeTransform(int32_t first, int32_t last, const int32_t corners[8], int32_t pattern,
                                   int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY,
                                   int32_t angle, int32_t color, int32_t delay, int32_t relative);
    void ErasePictures(int32_t first, int32_t last, int32_t frames, int32_t delay, int32_t color);
    void ClearPictureDelays(int32_t first, int32_t last);
    // Code 15 copies picture p1 onto the range, 16 the same with p1 erased, 1001/1002 draw the
    // range through the mask screen or not; any other code is Picture::ApplyEffect.
    void ApplyPictureEffects(int32_t first, int32_t last, int32_t code, int32_t p1, int32_t p2, int32_t p3,
                             int32_t frames);
    // Copies the picture `source` onto |last - first| + 1 numbers counted from first upward; a
    // picture already there is erased at once and stays behind the copy until the next update.
    // The copies stop at kMaxPictureCount pictures (reported), leaving the rest of the numbers as
    // they are.
    void CopyPictures(int32_t first, int32_t last, int32_t source, bool eraseSource);
    // GetPictureProperty of that picture; without one -1 (0 for property 9, exists).
    int32_t GetPicturePropertyByNumber(int32_t number, int32_t property);
    // The text of a string picture or the source name of any other; "<<NotFound>>" without one.
    std::string GetPictureSourceName(int32_t number) const;

private:
    // Calls op on every existing picture of first..last (the scan start remembered).
    template <typename Op> void ForRange(int32_t first, int32_t last, Op op);
    // The show walk: creates the missing numbers, calls show on each and sets its show location.
    template <typename Show> void ShowRange(int32_t first, int32_t last, Show show);
};

// The program's list.
PictureList &GetPictureList();

// Where the running command stands (map, map event, common event, line): the show and move
// locations the range operations record. The picture commands set it before they call the list.
void SetPictureCommandLocation(int32_t mapId, int32_t mapEventId, int32_t commonEventId, int32_t line);
