#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace talvoren::TinyModels {

// Builds the ONNX models the entries ask for (see models/make_models.py) with the system's python3
// and its onnx package. Returns an error text, empty on success.
QString make(const QJsonArray& entries);

// A Whisper export in miniature: a handful of words, then the special tokens.
namespace Whisper {

const QStringList& words();
const QStringList& specials();
int tokenId(const QString& token);
int vocabularySize();
QByteArray tokenizerJson();

// The decoder's score table: from each token (row) to the next (column); all others score 0.
struct Rule {
    QString from, to;
    double score = 10;
};
QJsonArray table(const std::vector<Rule>& rules);
// One score per token: `score` for the given token, 0 for every other.
QJsonArray bonus(const QString& token, double score);

// The three files of a model in `folder` (tokenizer, encoder, merged decoder). `decoderExtras`
// may add "loud_bonus", "quiet_bonus" or another "output" name. Returns an error text, empty on
// success.
QString make(const QString& folder, const QJsonArray& next, const QJsonObject& decoderExtras = {},
             int mels = 80);
// The same in two steps, so that many models are built by one run of python: writes the
// tokenizer and returns the entries for TinyModels::make.
QJsonArray entries(const QString& folder, const QJsonArray& next, const QJsonObject& decoderExtras = {},
                   int mels = 80);

} // namespace Whisper

// The Indian-languages recogniser in miniature: its seven files, with 300 score columns of which the
// "hi" candidates k = 0...256 sit in column 10 + k; vocabulary "hi": ▁a b ▁cd e ▁ab x y z.
namespace Indic {

constexpr int columns = 300;
constexpr int firstColumn = 10;

std::vector<float> hann();
std::vector<float> filterBank();
// One frame per candidate, the candidate's column scoring 0 and every other -5.
QJsonArray table(const std::vector<int>& candidates, int width = columns);
// Writes every file but the two models into `folder`; false when one can't be written.
bool writeData(const QString& folder);
// The two models; a non-empty output name renames that model's output. An error text, or empty.
QString makeModels(const QString& folder, const QJsonValue& logprobs, const QString& encoderOutput = {},
                   const QString& decoderOutput = {});

} // namespace Indic

} // namespace talvoren::TinyModels
