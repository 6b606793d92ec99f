/*
 * Sorts key events into dialogue answers, hook calls and captured text. Ordinary characters gather
 * in one buffer until Return, when the text is searched for a scanned code; a match stores the
 * mode and parameter and then sets the pending command. The buffer has no lock, so these functions
 * must run on the main thread, while the hooks are atomic pointers that may be null.
 */
#include "moniteur_clavier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "boucle.h"
#include "commande.h"
#include "conteneurs.h"
#include "dossier_application.h"
#include "retour_dialogue.h"
#include "traces.h"

std::atomic<void (*)()> Crochet_Entree{nullptr};
std::atomic<void (*)(uint16_t)> Crochet_Commande{nullptr};
std::atomic<void (*)(uint16_t)> Crochet_CommandeFonction{nullptr};
std::atomic<void (*)(uint16_t)> Crochet_Controle{nullptr};

namespace {

constexpr uint64_t kModeCodeAmc = 0x8000000;
constexpr uint64_t kModeCode2D = 0x100000;
constexpr int32_t kCommandeAmc = 49;
constexpr int32_t kCommandeCode2D = 425;
// The length 6 is written out where this prefix is compared, so both must change together.
constexpr char kPrefixe2D[] = "PB83N8";
constexpr std::size_t kCapaciteInitiale = 1024;
// A scanned 2D code is a few kilobytes at most; typing beyond this is not a code.
constexpr std::size_t kCapaciteCapture = 65536;

// TamponCapture: created at start-up, never freed; the main thread's alone.
std::string& capture() {
  static std::string tampon = [] {
    std::string t;
    t.reserve(kCapaciteInitiale);
    return t;
  }();
  return tampon;
}

void repondre(ReponseDialogue::Sorte sorte) {
  ReponseDialogue reponse;
  reponse.sorte = sorte;
  // Without a current dialogue the number is 0 and the key gives no answer.
  if (const uint64_t numero = RetourDialogue_Courant(); numero != 0)
    RetourDialogue_Repondre(numero, reponse);
}

// The raw 2D code goes to "qrcode.xml" of the application folder, replaced whole. It holds the
// patient's data: readable by the user alone.
void ecrire_code_2d(const std::string& texte) {
  // No separator is added, so the folder path must already end with one.
  const std::string chemin = std::string(Chemin_DossierApplication()) + "qrcode.xml";
  ::unlink(chemin.c_str());
  // The mode 0600 applies only when the file is created, which is why the old file is removed
  // first: reopening it would keep its former permissions.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, texte.data(), texte.size());
  ::close(fd);
}

// The AMC mark may stand anywhere and is tried first; the 2D prefix counts only at the very start
// and with something after it. Other text changes no command.
void lire_code(const std::string& texte) {
  Trace_Analyse("Capture clavier = %s\n", texte.c_str());
  if (const std::size_t p = texte.find("AMC#"); p != std::string::npos) {
    Mode_KOB = kModeCodeAmc;
    // Whatever precedes the mark is dropped: "xyAMC#12" becomes "DAMC#12". A longer text is cut to
    // the parameter's size.
    std::snprintf(szParam_KOB, kTailleParamKOB, "D%s", texte.c_str() + p);
    DefinirCommandeEnAttente(kCommandeAmc);
  } else if (texte.size() > 6 && texte.compare(0, 6, kPrefixe2D) == 0) {
    Trace_Analyse("Datamatrix/QRCode brut = %s\n", texte.c_str());
    // The file is written before the command is set, so that it is in place when the command runs;
    // the parameter carries only a fixed text.
    ecrire_code_2d(texte);
    Mode_KOB = kModeCode2D;
    std::snprintf(szParam_KOB, kTailleParamKOB, "~E");
    DefinirCommandeEnAttente(kCommandeCode2D);
  }
}

}  // namespace

void MoniteurClavier_Initialiser() { capture().clear(); }

// Returns true for Escape and Return alone; other keys give false even when a hook was called or a
// character captured. Escape leaves the captured text as it is.
bool MoniteurClavier_Touche(const EvenementTouche& touche) {
  if (touche.code == kToucheEchap) {
    repondre(ReponseDialogue::Sorte::Echap);
    return true;
  }
  if (touche.code == kToucheRetour) {
    // The hook runs before the text is read and cleared, so it can still see it through
    // MoniteurClavier_Capture. Loading the pointer once ensures that the one tested is the one
    // called.
    if (auto crochet = Crochet_Entree.load()) crochet();
    lire_code(capture());
    capture().clear();
    repondre(ReponseDialogue::Sorte::Entree);
    return true;
  }
  // Masking off the other modifier bits lets the exact comparisons below work. Command alone must
  // match exactly, whereas Command with Function tolerates further modifiers.
  const uint32_t m = touche.modificateurs & kModificateursIndependants;
  if (m == kModificateurCommande) {
    if (auto crochet = Crochet_Commande.load()) crochet(touche.code);
  } else if ((m & (kModificateurCommande | kModificateurFonction)) ==
             (kModificateurCommande | kModificateurFonction)) {
    if (auto crochet = Crochet_CommandeFonction.load()) crochet(touche.code);
  } else if (m == kModificateurControle) {
    if (auto crochet = Crochet_Controle.load()) crochet(touche.code);
  } else if (!touche.caracteres.empty() && touche.caracteres[0] != '\r' &&
             capture().size() < kCapaciteCapture) {
    // One character is kept per event, and once the buffer is full further ones are dropped until
    // Return empties it.
    capture().push_back(touche.caracteres[0]);
  }
  return false;
}

std::string MoniteurClavier_Capture() { return capture(); }
