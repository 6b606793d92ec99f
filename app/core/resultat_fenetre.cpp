/*
 * Holds one pending result, a title and a list of lines, and sends it to the trace window, a PDF
 * document or Output.par. Resultat_Definir stores the result, one of the output functions reads it
 * through Resultat_Lignes, and showing or printing it clears it. Writing Output.par alone leaves
 * it pending, which is why Resultat_Afficher can write the file and then build the document from
 * the same lines.
 */
#include "resultat_fenetre.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "chemins.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "profils.h"
#include "retour.h"
#include "visionneuse_document.h"

using namespace thelvane::cp1252;

namespace {

// The lines lie end to end in one malloc block, each closed by a zero byte: "a" and "b" are stored
// as a, 0, b, 0 with a count of 2.
struct EtatResultat {
  char* liste = nullptr;
  int32_t nombre = 0;
  std::string titre;
};

EtatResultat& etat() {
  static EtatResultat e{nullptr, 0, std::string("Décodage des ARL"_w1252.c_str())};
  return e;
}

}  // namespace

// Takes ownership of the list, which must come from malloc, and frees the previous one first.
// Passing the pending list again would therefore leave a freed pointer. The count must match the
// strings in the block, because the reader relies on it alone.
void Resultat_Definir(int32_t nombre_lignes, char* liste, const char* titre, int32_t) {
  std::free(etat().liste);
  etat().liste = liste;
  etat().nombre = nombre_lignes;
  // A null or empty title keeps the current one; a longer one is cut at 80 bytes.
  if (titre != nullptr && titre[0] != '\0') etat().titre.assign(titre, strnlen(titre, 80));
}

void Resultat_Effacer() {
  std::free(etat().liste);
  etat().liste = nullptr;
  etat().nombre = 0;
  etat().titre = std::string("Décodage des ARL"_w1252.c_str());
}

std::vector<std::string> Resultat_Lignes() {
  std::vector<std::string> lignes;
  const char* p = etat().liste;
  for (int32_t i = 0; p != nullptr && i < etat().nombre; ++i) {
    lignes.emplace_back(p);
    // The extra 1 steps over the terminating zero to the next line.
    p += lignes.back().size() + 1;
  }
  return lignes;
}

const std::string& Resultat_Titre() { return etat().titre; }

void Resultat_Tracer(int64_t fenetre) {
  Fen_AjouterChaine(fenetre, "\n\n<<<\n");
  for (const std::string& l : Resultat_Lignes()) {
    Fen_AjouterChaine(fenetre, l.c_str());
    Fen_AjouterChaine(fenetre, "\n");
  }
  Fen_AjouterChaine(fenetre, ">>>\n\n");
}

namespace {

constexpr int64_t kFenetreBrouillon = -1;

// The pending result's lines in the scratch window, each followed by a line feed.
void remplir_brouillon() {
  Fen_Ouvrir(kFenetreBrouillon);
  for (const std::string& l : Resultat_Lignes()) {
    Fen_AjouterChaine(kFenetreBrouillon, l.c_str());
    Fen_AjouterChaine(kFenetreBrouillon, "\n");
  }
}

}  // namespace

void Resultat_Afficher() {
  // Without a list nothing is traced, written or opened.
  if (etat().liste == nullptr) return;
  // The title heads the framed lines, so that the trace says which result they are.
  Fen_AjouterChaine(Fen_Principale(), "\n");
  Fen_AjouterChaine(Fen_Principale(), etat().titre.c_str());
  Resultat_Tracer(Fen_Principale());
  Resultat_EcrireOutput();
  remplir_brouillon();
  ImprimerDocumentPDF(kFenetreBrouillon, 0);
  Fen_Fermer(kFenetreBrouillon);
  Document_Montrer();
  // Must come last: the trace, the file and the scratch window all read the pending lines.
  Resultat_Effacer();
}

int32_t Resultat_Imprimer() {
  remplir_brouillon();
  ImprimerFenetrePDF(kFenetreBrouillon, "Doc", 0);
  Fen_Fermer(kFenetreBrouillon);
  Resultat_Effacer();
  return 1;
}

// Splits the text at "+" into the block that Resultat_Definir expects; the caller owns it. "a++b"
// gives "a", an empty line and "b", with a count of 3. An empty text gives a count of 0, and a
// failed allocation gives null with the count untouched.
char* Resultat_Liste(const std::string& texte, int32_t* nombre) {
  char* liste = static_cast<char*>(std::malloc(texte.size() + 2));
  if (liste == nullptr) return nullptr;
  int32_t n = texte.empty() ? 0 : 1;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    liste[i] = texte[i] == '+' ? '\0' : texte[i];
    if (texte[i] == '+') ++n;
  }
  // The second zero closes the block after the last line's own terminator.
  liste[texte.size()] = '\0';
  liste[texte.size() + 1] = '\0';
  if (nombre != nullptr) *nombre = n;
  return liste;
}

namespace {

// One line of Output.par at most, its terminating zero included.
constexpr std::size_t kLigneOutput = 256;

std::string chemin_output() {
  char chemin[1024];
  Chemin_FichierInterface("Output.par", chemin, sizeof chemin);
  return chemin;
}

}  // namespace

void Resultat_SupprimerOutput() { ::unlink(chemin_output().c_str()); }

int32_t Resultat_EcrireOutput() {
  if (etat().liste == nullptr) return 0;
  // Appended whole in one write, so that a host reading the file never sees half a block.
  std::string bloc = "* " + etat().titre + " :\n";
  char ligne[kLigneOutput];
  for (const std::string& l : Resultat_Lignes()) {
    // The line is filtered into a fixed buffer, and the returned length decides how much of it is
    // added.
    const int32_t n = Resultat_FiltrerLigne(ligne, sizeof ligne, l.data(), l.size());
    bloc.append(ligne, static_cast<std::size_t>(n));
    bloc += '\n';
  }
  // Host programs write into the interface directory: a link planted as Output.par, or a second
  // name of another file, is not followed.
  const int f = ::open(chemin_output().c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (f < 0) return 0;
  struct stat etat {};
  // The test is made on the open descriptor, so the file examined is the one written. A device, a
  // pipe or a file with several names is closed unwritten.
  if (::fstat(f, &etat) != 0 || !S_ISREG(etat.st_mode) || etat.st_nlink != 1) {
    ::close(f);
    return 0;
  }
  std::size_t ecrit = 0;
  // write may accept only part of the block, so the loop goes on from the bytes already written.
  // An error ends it, and the result is then 0.
  while (ecrit < bloc.size()) {
    const ssize_t r = ::write(f, bloc.data() + ecrit, bloc.size() - ecrit);
    if (r <= 0) break;
    ecrit += static_cast<std::size_t>(r);
  }
  ::close(f);
  return ecrit == bloc.size() ? 1 : 0;
}

void Resultat_Sortir(const char* sorte) {
  const std::string choix =
      Ini_LireCle("Fenêtre"_w1252.c_str(), sorte, "S", Chemin_ProfilPrincipal(), 8);
  // Only the first letter counts, in either case, and an empty setting means S. With S the result
  // is shown and also written to Output.par; with another letter it goes to the file alone. Both
  // ways leave nothing pending.
  if (std::toupper(static_cast<unsigned char>(choix.empty() ? 'S' : choix[0])) == 'S') {
    Resultat_Afficher();
  } else {
    Resultat_EcrireOutput();
    Resultat_Effacer();
  }
}
