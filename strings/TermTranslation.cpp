/*
 * Holds one fixed table of the library's terms, one row per term with its English, French and
 * Spanish text. A term is translated by finding its English text in the first column and reading
 * the column chosen by the language index. The overload without an index takes that index from the
 * program's string table.
 */
#include "strings/TermTranslation.h"

#include <array>

#include "strings/SkinStrings.h"

namespace tornel::skin {

namespace {

// English, French, Spanish.
constexpr std::array<std::array<std::string_view, 3>, 35> kTerms = {{
    {"ID", "ID", "ID"},
    {"Title", "Titre", "Título"},
    {"Genre", "Genre", "Género"},
    {"Artist", "Artiste", "Artista"},
    {"Interpreter", "Interprète", "Intérprete"},
    {"Composer", "Composisteur", "Compositor"},
    {"File name", "Nom du fichier", "Archivo"},
    {"Year", "Année", "Año"},
    {"Length", "Durée", "Duración"},
    {"BPM", "BPM", "BPM"},
    {"BPM offset", "BPM offset", "BPM offset"},
    {"Joker", "Joker", "Joker"},
    {"Text", "Texte", "Texto"},
    {"Comment", "Remarques", "Commentario"},
    {"Album", "Album", "Album"},
    {"Album ID", "Album ID", "Album ID"},
    {"Album title", "Titre de l'album", "Nombre del álbum"},
    {"Country", "Pays", "País"},
    {"Language", "Langue", "Idioma"},
    {"Author", "Auteur", "Autor"},
    {"Editor", "Editeur", "Editor"},
    {"Producer", "Producteur", "Productor"},
    {"Distributor", "Distributeur", "Distribudor"},
    {"Label", "Label", "Label"},
    {"CDDB reference", "Référence CDDB", "Referencia CDDB"},
    {"Info", "Info", "Info"},
    {"Song", "Chanson", "Pista"},
    {"Shorter than 10s", "Moins de 10s", "Menos de 10s"},
    {"Between %.0f and %.0fs", "Entre %.0f et %.0fs", "Entre %.0f y %.0fs"},
    {"Shorter than 1 minute", "Moins de 1 minute", "Menor de 1 minuto"},
    {"Between 1 and 5 minutes", "Entre 1 et 5 minutes", "Entre 1 y 5 minutos"},
    {"Between 5 and 10 minutes", "Entre 5 et 10 minutes", "Entre 5 y 10 minutos"},
    {"Longer than 10 minutes", "Plus de 10 minutes", "Más de 10 minutos"},
    {"Not specified", "Non spécifié", "No especificado"},
    {"Key", "Tonalité", "Tonalidad"},
}};

} // namespace

std::span<const std::array<std::string_view, 3>> BuiltInTerms()
{
    // The span views the static table, so it stays valid for the whole run.
    return kTerms;
}

std::string TranslateTerm(std::string_view text, std::int32_t languageIndex)
{
    std::string result(text);
    // Any other index, such as -1 or 3, reads as English, which returns the term as given.
    if (languageIndex < 0 || languageIndex > 2) languageIndex = 0;
    // Matching is exact and case-sensitive against the English column only: "Year" with index 1
    // gives "Année", while "year" and "Année" come back unchanged.
    for (const auto& row : kTerms)
        if (row[0] == text) result = std::string(row[static_cast<std::size_t>(languageIndex)]);
    return result;
}

std::string TranslateTerm(std::string_view text)
{
    // Uses the index the table derived from the language setting; the first call builds the table.
    return TranslateTerm(text, TSkinStrings::Instance().LanguageIndex());
}

} // namespace tornel::skin
