/*
 * Reads, writes and dumps the fields of a table row, one call per field, on behalf of the row
 * classes. A row builds a LectureLigne or EcritureLigne, chains its field calls with || so that
 * the first true (a failure) stops the chain, then returns through echec or succes. On the reading
 * side each step ends in lu or controle, which note the status and message that echec later
 * traces. The constructor opens a trace block and echec or succes closes it, so a row must leave
 * through exactly one of them.
 */
#include "ligne_table.h"

#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;

// The class name is kept as a pointer, not copied, so it must outlive the object; the row classes
// pass literals. A silent reader opens no trace block here, which is why echec and succes test the
// same flag before closing one.
LectureLigne::LectureLigne(Lecteur* lecteur, const char* classe, bool silencieuse)
    : lecteur_(lecteur), classe_(classe), silencieuse_(silencieuse) {
  if (!silencieuse_)
    Trace::debut(MODULE_CHARGEMENT, "%s::lireLigne : Lecture de la ligne dans le fichier", classe_);
}

// Turns a reader status into the "true means failed" convention. With mots "code pere" the message
// becomes "ERREUR de lecture code pere"; with "ERREUR : code acte incorrect" it is kept unchanged,
// because rfind at position 0 finds the prefix.
bool LectureLigne::lu(uint16_t statut, const char* mots) {
  if (statut == vod::VOD_OK) return false;
  // Every failure of a row field is a format error of the file, the end of the file included.
  statut_ = vod::VOD_ERR_LECTURE;
  // A field's own message stands as it is; otherwise its words after "ERREUR de lecture ".
  message_ = std::string(mots).rfind("ERREUR", 0) == 0 ? std::string(mots)
                                                       : std::string("ERREUR de lecture ") + mots;
  return true;
}

// Unlike lu, the message is noted word for word, with no prefix added. Nothing is touched when ok
// is true, so checks can be chained.
bool LectureLigne::controle(bool ok, const char* message) {
  if (ok) return false;
  statut_ = vod::VOD_ERR_LECTURE;
  message_ = message;
  return true;
}

bool LectureLigne::fixe(char* champ, std::size_t largeur, const char* mots) {
  char tampon[256];
  // The local buffer limits a field to 255 characters; a larger width fails before anything is
  // read, with mots alone as the message.
  if (largeur >= sizeof tampon) return controle(false, mots);
  if (lu(lecteur_->lireChaineFixe(tampon, largeur), mots)) return true;
  // Copied only after a successful read, so a failed one leaves the caller's field as it was.
  // Exactly largeur characters are copied and no terminator is added, as the field has no room for
  // one.
  for (std::size_t i = 0; i < largeur; ++i) champ[i] = tampon[i];
  return false;
}

bool LectureLigne::codeRequis(char* champ, std::size_t largeur, const char* message) {
  if (fixe(champ, largeur, message)) {
    // Puts the caller's message back in place of the one lu may have built with its prefix, so an
    // unreadable code and a malformed one are reported in the same words.
    message_ = message;
    return true;
  }
  return controle(Lecteur::codeRenseigne(champ, largeur) && Lecteur::controlerCode(champ, largeur),
                  message);
}

// Same rule for a code of one character, checked as a field of width 1 through its address.
bool LectureLigne::codeRequis(char& champ, const char* message) {
  if (caractere(champ, message)) {
    message_ = message;
    return true;
  }
  return controle(Lecteur::codeRenseigne(&champ, 1) && Lecteur::controlerCode(&champ, 1), message);
}

// Differs from codeRequis only by leaving out the codeRenseigne test, so a blank field gets as far
// as controlerCode instead of being refused first.
bool LectureLigne::codeOptionnel(char* champ, std::size_t largeur, const char* message) {
  if (fixe(champ, largeur, message)) {
    message_ = message;
    return true;
  }
  return controle(Lecteur::controlerCode(champ, largeur), message);
}

bool LectureLigne::caractere(char& champ, const char* mots) {
  unsigned char c = 0;
  if (lu(lecteur_->lireUnsignedChar(c), mots)) return true;
  champ = static_cast<char>(c);
  return false;
}

// The character is stored in the field before it is checked, so after a failed check the field
// holds the refused value.
bool LectureLigne::booleen(char& champ, const char* message) {
  if (caractere(champ, message)) {
    message_ = message;
    return true;
  }
  return controle(Lecteur::controlerBooleen(champ), message);
}

bool LectureLigne::court(uint16_t& champ, const char* mots) {
  return lu(lecteur_->lireUnsignedShort(champ), mots);
}

bool LectureLigne::long32(uint32_t& champ, const char* mots) {
  return lu(lecteur_->lireUnsignedLong(champ), mots);
}

bool LectureLigne::variable(TexteVariable& champ, const char* mots, const char* message) {
  // Emptied first so that a row object read a second time cannot keep the text of its earlier
  // reading.
  champ.reset();
  if (lu(lecteur_->lireChaineVariable(champ, '\0'), mots)) return true;
  // Without a message the text is optional and the presence check is skipped; the field then fails
  // only if it cannot be read.
  return message != nullptr && controle(Lecteur::chaineVarRenseigne(champ), message);
}

bool LectureLigne::dateValide(Date& champ, const char* message) {
  if (lu(lecteur_->lireDate(champ), message)) {
    message_ = message;
    return true;
  }
  return controle(champ.estValide(), message);
}

bool LectureLigne::date(Date& champ, const char* mots) { return lu(lecteur_->lireDate(champ), mots); }

// Accepts an unset date, which dateValide would refuse; the validity test runs only when the date
// is filled in.
bool LectureLigne::dateFin(Date& champ, const char* message) {
  if (lu(lecteur_->lireDate(champ), message)) {
    message_ = message;
    return true;
  }
  return controle(!champ.estRenseigne() || champ.estValide(), message);
}

bool LectureLigne::reel(double& champ, const char* mots) {
  return lu(lecteur_->lireDouble(champ), mots);
}

uint16_t LectureLigne::echec() {
  // A row may call echec without any reader having noted a failure; the status is then forced, so
  // echec cannot return VOD_OK.
  if (statut_ == vod::VOD_OK) statut_ = vod::VOD_ERR_LECTURE;
  if (message_.empty()) {  // the lines that say why are already written
    // A silent reader opened no block, so its failure is written as a plain line; Trace::fin is
    // kept for the case where the constructor called Trace::debut.
    if (silencieuse_)
      Trace::ecrire(MODULE_CHARGEMENT, "Code retour %s::lireLigne : 0x%04X", classe_, statut_);
    else
      Trace::fin(MODULE_CHARGEMENT, "Code retour %s::lireLigne : 0x%04X", classe_, statut_);
    return statut_;
  }
  if (silencieuse_)
    Trace::ecrire(MODULE_CHARGEMENT, "%s, Code retour %s::lireLigne : 0x%04X", message_.c_str(),
                  classe_, statut_);
  else
    Trace::fin(MODULE_CHARGEMENT, "%s, Code retour %s::lireLigne : 0x%04X", message_.c_str(),
               classe_, statut_);
  return statut_;
}

uint16_t LectureLigne::succes() {
  if (!silencieuse_) Trace::fin(MODULE_CHARGEMENT, "Code retour %s::lireLigne : 0x%04X", classe_, 0);
  return vod::VOD_OK;
}

EcritureLigne::EcritureLigne(Ecrivain* ecrivain, const char* classe)
    : ecrivain_(ecrivain), classe_(classe) {
  Trace::debut(MODULE_ECRITURE, "%s::ecrireLigne : Ecriture de la ligne dans le fichier", classe_);
}

// Whatever error the writer returns, the row reports VOD_ERR_ECRITURE; the original status is not
// kept.
bool EcritureLigne::ecrit(uint16_t statut) {
  if (statut == vod::VOD_OK) return false;
  statut_ = vod::VOD_ERR_ECRITURE;
  return true;
}

// Chooses between two ways of writing the same bytes. A field of 3 holding 'A', NUL, 'B' goes out
// as three single bytes; one without NUL goes out in one ecrireChaineFixe call. Writing stops at
// the first byte that fails.
bool EcritureLigne::fixe(const char* champ, std::size_t largeur) {
  // The field's bytes as they are: a fixed field may hold a NUL, which must come back.
  std::string s(champ, largeur);
  for (std::size_t i = 0; i < largeur; ++i) {
    if (s[i] == '\0') {
      // Written byte by byte so that an inner NUL is kept.
      for (std::size_t k = 0; k < largeur; ++k)
        if (ecrit(ecrivain_->ecrireUnsignedChar(static_cast<unsigned char>(champ[k])))) return true;
      return false;
    }
  }
  return ecrit(ecrivain_->ecrireChaineFixe(s.c_str(), largeur));
}

bool EcritureLigne::caractere(char champ) {
  return ecrit(ecrivain_->ecrireUnsignedChar(static_cast<unsigned char>(champ)));
}
bool EcritureLigne::court(uint16_t champ) { return ecrit(ecrivain_->ecrireUnsignedShort(champ)); }
bool EcritureLigne::long32(uint32_t champ) { return ecrit(ecrivain_->ecrireUnsignedLong(champ)); }
bool EcritureLigne::variable(const TexteVariable& champ) {
  // An absent text is passed as a null pointer, which keeps it apart from a present string.
  return ecrit(ecrivain_->ecrireChaineVariable(champ ? champ->c_str() : nullptr));
}
bool EcritureLigne::date(const Date& champ) { return ecrit(ecrivain_->ecrireDate(champ)); }
bool EcritureLigne::reel(double champ) { return ecrit(ecrivain_->ecrireDouble(champ)); }

uint16_t EcritureLigne::echec() {
  if (statut_ == vod::VOD_OK) statut_ = vod::VOD_ERR_ECRITURE;
  Trace::fin(MODULE_ECRITURE, "ERREUR d'ecriture, Code retour %s::ecrireLigne : 0x%04X", classe_,
             statut_);
  return statut_;
}

uint16_t EcritureLigne::succes() {
  Trace::fin(MODULE_ECRITURE, "Code retour %s::ecrireLigne : 0x%04X", classe_, 0);
  return vod::VOD_OK;
}

namespace dump_ligne {

void fixe(unsigned short module, const char* label, const char* champ, std::size_t largeur) {
  // The precision bounds the output to the field's width, needed because the field has no
  // terminator; the cast is there because "*" takes an int. A NUL inside the field ends the
  // printed text early.
  Trace::ecrire(module, "%s : \"%.*s\"", label, static_cast<int>(largeur), champ);
}
void caractere(unsigned short module, const char* label, char champ) {
  Trace::ecrire(module, "%s : %c", label, champ);
}
void nombre(unsigned short module, const char* label, unsigned long valeur) {
  Trace::ecrire(module, "%s : %lu", label, valeur);
}
void reel(unsigned short module, const char* label, double valeur) {
  Trace::ecrire(module, "%s : %f", label, valeur);
}
void texte(unsigned short module, const char* label, const TexteVariable& champ) {
  Trace::ecrire(module, "%s : %s", label, champ ? champ->c_str() : "");
}
void date(unsigned short module, const char* label, const Date& champ) {
  unsigned short a;
  unsigned char m, j;
  champ.lireValeur(a, m, j);
  // Day first: 5 March 2024 is printed as 05/03/2024.
  Trace::ecrire(module, "%s : %02u/%02u/%04u", label, j, m, a);
}

}  // namespace dump_ligne
