/*
 * Builds the texts of the about box and the window title from the bundle's Info.plist and the
 * application's settings. Each plist value is found by a plain text search, with no XML parser,
 * and the file is read again for each value. The about texts are built once and kept, while the
 * title is rebuilt at each call.
 */
#include "a_propos.h"

#include <string_view>

#include "chemins.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fichiers_memoire.h"
#include "ressources.h"
#include "services_coquille.h"

namespace {

// A missing value shows as the text a missing object gives.
std::string ou_nul(const std::optional<std::string>& v) { return v ? *v : "(null)"; }

// Decodes in a single pass and never rereads its output, so "&amp;lt;" gives "&lt;" and not "<".
// Other entities, numeric ones included, are copied as they stand.
std::string decoder_entites(std::string_view t) {
  static constexpr std::pair<std::string_view, char> kEntites[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool fait = false;
    for (const auto& [e, c] : kEntites) {
      if (t.substr(i, e.size()) == e) {
        r += c;
        // The loop adds the last step itself.
        i += e.size() - 1;
        fait = true;
        break;
      }
    }
    if (!fait) r += t[i];
  }
  return r;
}

// The buffer allows three bytes for each input byte plus one, then is cut to the length the
// conversion returns.
std::string latin1_vers_utf8(const std::string& t) {
  std::string r(t.size() * 3 + 1, '\0');
  r.resize(Latin1VersUtf8(r.data(), t.c_str(), t.size()));
  return r;
}

}  // namespace

// Takes the first occurrence of the key at whatever depth. A value that is not a <string> element,
// such as <true/>, gives nothing.
std::optional<std::string> InfoBundle_Lire(const std::string& plist, const std::string& cle) {
  const std::string balise = "<key>" + cle + "</key>";
  const std::size_t k = plist.find(balise);
  if (k == std::string::npos) return std::nullopt;
  const std::size_t apres = k + balise.size();
  // The value must be the next element, not the string of a later key.
  const std::size_t d = plist.find('<', apres);
  if (d == std::string::npos || plist.compare(d, 8, "<string>") != 0) return std::nullopt;
  const std::size_t f = plist.find("</string>", d + 8);
  if (f == std::string::npos) return std::nullopt;
  return decoder_entites(std::string_view(plist).substr(d + 8, f - d - 8));
}

std::optional<std::string> InfoBundle_Valeur(const char* cle) {
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  const std::optional<std::string> plist =
      Fichier_LireTout(std::string(bundle) + "/Contents/Info.plist");
  if (!plist) return std::nullopt;
  return InfoBundle_Lire(*plist, cle);
}

TextesAPropos APropos_Construire() {
  TextesAPropos t;
  t.nom = ou_nul(InfoBundle_Valeur("CFBundleName"));
  t.version = "Version " + ou_nul(InfoBundle_Valeur("CFBundleShortVersionString")) + " (" +
              ou_nul(InfoBundle_Valeur("CFBundleVersion")) + ")";
  t.reference = "Référence : " + ou_nul(InfoBundle_Valeur("BundleCommitSha"));
  t.copyright = InfoBundle_Valeur("NSHumanReadableCopyright").value_or("");
  t.titre =
      "Facturation KORUM-Orbile\nAgréé ZELT C.d.C. 1.40 add. 8\n(Cahier des Charges 1.40.14)";
  char adresse[64] = {};
  LireAdresseMailPS(adresse, sizeof adresse);
  t.adresse_bal = "Adresse BAL FSE du PS :\n" +
                  (adresse[0] != '\0' ? latin1_vers_utf8(adresse) : "(Non paramétré)");
  char maj[1024] = {};
  Chemin_RepertoireTravail("Mises_a_jour", maj, sizeof maj);
  t.dossier_maj = "Dossier de mise à jour :\n" + latin1_vers_utf8(maj);
  return t;
}

// Built at the first call: a mail address or folder changed later does not show until the program
// restarts.
const TextesAPropos& APropos_Textes() {
  static const TextesAPropos textes = APropos_Construire();
  return textes;
}

// The test mode is read at each call, so the suffix follows its current value.
std::string Fenetre_Titre() {
  std::string titre = "ThelvaneOSX " + ou_nul(InfoBundle_Valeur("CFBundleShortVersionString")) +
                      " (" + ou_nul(InfoBundle_Valeur("CFBundleVersion")) + ")";
  if (ModeTest() != 0) titre += "    << POUR TESTS D'AGREMENT UNIQUEMENT >>";
  return titre;
}
