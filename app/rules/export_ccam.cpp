/*
 * Builds the act table as one text in memory and replaces the file in a single call; the rest is
 * fixed-answer callbacks and a response buffer. CCAM_ExporterTable has the framework list its
 * codes letter by letter, and a callback adds one line per code. As that callback receives only
 * the code, the text and the format reach it through the static en_cours(), so two exports must
 * not overlap.
 */
#include "export_ccam.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "chemins.h"
#include "consultations_ccam.h"
#include "cp1252.h"
#include "fichier_atomique.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

// The Windows-1252 texts, named once: clang 14 fails on these literals inside expressions.
constexpr const char* kParametres = "Paramètres"_w1252.c_str();

constexpr int32_t kFormatCourt = 1, kFormatLong = 2;

struct Export {
  std::string texte;
  int32_t format = kFormatCourt;
};
Export& en_cours() {
  static Export e;
  return e;
}

// Null reads as an empty code; a longer text is cut to its first 15 characters.
std::string code_court(const char* code) { return std::string(code ? code : "").substr(0, 15); }

}  // namespace

std::string CCAM_LigneCourte(const char* code) {
  const std::string c = code_court(code);
  return c + ";" + CCAM_PrixActe(c.c_str()) + ";" + CCAM7_Libelle(c.c_str()) + "\r\n";
}

std::string CCAM_LigneLongue(const char* code) {
  const std::string c = code_court(code);
  std::string l = c + ";" + CCAM42_Consulter(c.c_str()) + ";";
  l += CCAM_PrixActe(c.c_str());
  l += ";";
  l += CCAM6_Activites(c.c_str());
  l += ";";
  l += CCAM8_Consulter(c.c_str());
  return l + "\r\n";
}

void CCAM_ExporterTable(const char* repertoire) {
    const int32_t format = static_cast<int32_t>(
      GetPrivateProfileInt(kParametres, "VersionCCAM.tab", 1, Chemin_ProfilPrincipal()));
  if (format != kFormatCourt && format != kFormatLong) return;
  std::string dossier = repertoire ? repertoire : "";
  // Drops one slash only: "/x/Tables/" gives "/x/Tables/CCAM.tab".
  if (!dossier.empty() && dossier.back() == '/') dossier.pop_back();
  const std::string chemin = dossier + "/" + "CCAM" + ".tab";

  Export& e = en_cours();
  e = Export{"#DEBUT\r\n", format};
  for (char lettre = 'A'; lettre <= 'Z'; ++lettre) {
    const char filtre[2] = {lettre, '\0'};
    // The lambda captures nothing, hence the detour through en_cours().
    CCAM_ParcourirFiltre(filtre, [](const char* code) {
      Export& x = en_cours();
      x.texte += x.format == kFormatCourt ? CCAM_LigneCourte(code) : CCAM_LigneLongue(code);
    });
  }
  e.texte += "#FIN";
  thelvane::plateforme::remplacer_fichier(chemin, e.texte, 0644);
  e = Export{};
}

int32_t AnnuaireAMC_ControlePrealable() { return 1; }
int32_t IDB_ControlePrealable(int64_t) { return 0; }
int32_t IDB_ControlePrealableFenetre(int64_t) { return 0; }

namespace {
std::unique_ptr<char[]>& reponse_annuaire() {
  static std::unique_ptr<char[]> r;
  return r;
}
}  // namespace

char* AnnuaireAMC_AllouerReponse(std::size_t taille) {
  // The new block is allocated before reset frees the former one; if that fails, the former goes
  // too and null is returned. The bytes are left uninitialised.
  reponse_annuaire().reset(new (std::nothrow) char[taille]);
  return reponse_annuaire().get();
}

int32_t AnnuaireAMC_Liberer() {
  reponse_annuaire().reset();
  return 1;
}
