// Where a recognised page's words stand on the page, for its searchable text layer: the engine's
// word boxes brought back from the image it read to the page as a viewer shows it, and the words of
// the page's cleaned text laid over them.
#pragma once

#include "common/words.h"

#include <QString>
#include <QTransform>

#include <functional>
#include <vector>

// The one map from pixels of the engine's image to points on the page as shown (the rendered area,
// turned by the page's own rotation, from its top-left corner): back through `render_to_engine`
// (every change the image went through between rendering and recognition, composed in order), then
// from rendered pixels at `render_dpi` to points. Where the rendered area lies on the PDF page (its
// crop box and /Rotate) is the searchable PDF writer's part, which reads it from the file itself.
QTransform engine_to_page_view(const QTransform& render_to_engine, int render_dpi);

// The layer of a page: every word of `cleaned_text` (the page file's text), line by line, over the
// engine's word it came from. The clean-up changes letters inside words and drops whole lines (page
// numbers) or marks; words are matched in reading order by their cleaned form (`clean_word` gives
// it), so a word the clean-up changed still lands on its box, words it dropped are left out, and a
// word of the text with no engine word of its own shares the box of its neighbour. A page whose text
// has words and the engine none (an engine that gives no boxes) gets its lines laid down the page
// one under another, so that its text can still be found.
PageLayer build_page_layer(int page_index, const QString& cleaned_text, const std::vector<RecognizedWord>& words,
                           const QTransform& engine_to_view, const QSizeF& page_view_size,
                           const std::function<QString(const QString&)>& clean_word);
