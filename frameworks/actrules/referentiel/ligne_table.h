#pragma once
// LigneTable, the base of every row class of the act-coding referential, and the helpers that
// read, write and dump a row's fields with the trace every row class writes.
//
// A row is its fields one after the other; reading checks each field as it is read and stops at
// the first failure with VOD_ERR_LECTURE, writing stops at the first failure with
// VOD_ERR_ECRITURE.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "date.h"
#include "ecrivain.h"
#include "lecteur.h"

class LigneTable {
 public:
  virtual ~LigneTable() = default;
  virtual uint16_t lireLigne(Lecteur* lecteur) = 0;
  virtual uint16_t ecrireLigne(Ecrivain* ecrivain) = 0;
  virtual void dump(unsigned short module) = 0;
};

// A fixed-width character field held without terminator, blank when constructed.
template <std::size_t N>
struct Fixe {
  std::array<char, N> c;
  Fixe() { c.fill(' '); }
  explicit Fixe(const char* texte) {
    c.fill(' ');
    for (std::size_t i = 0; i < N && texte[i] != '\0'; ++i) c[i] = texte[i];
  }
  std::string texte() const { return std::string(c.data(), N); }
  bool operator==(const Fixe&) const = default;
};

// An owned text: absent (null) or a non-empty string. An empty text read from the file stays
// absent; absent is written as the lone terminator.
using TexteVariable = std::optional<std::string>;

// Reading one row: the trace block of "<classe>::lireLigne", the fields with their checks and
// the closing line. Each reader returns true when the field failed (its message noted), so a row
// reads as `if (l.a(...) || l.b(...)) return l.echec(); return l.succes();`.
class LectureLigne {
 public:
  // `silencieuse`: nothing traced unless the row fails (the act index, read at every load).
  LectureLigne(Lecteur* lecteur, const char* classe, bool silencieuse = false);

  // Required code: not blank, capitals and digits then spaces.
  bool codeRequis(char* champ, std::size_t largeur, const char* message);
  bool codeRequis(char& champ, const char* message);
  // Optional code: all blank, or a code.
  bool codeOptionnel(char* champ, std::size_t largeur, const char* message);
  // Fixed text, no check; `mots`: words of the read-failure message.
  bool fixe(char* champ, std::size_t largeur, const char* mots);
  bool caractere(char& champ, const char* mots);
  // "O" or "N".
  bool booleen(char& champ, const char* message);
  bool court(uint16_t& champ, const char* mots);
  bool long32(uint32_t& champ, const char* mots);
  // Variable text; `message` non-null: it must be present and not empty.
  bool variable(TexteVariable& champ, const char* mots, const char* message = nullptr);
  // A valid calendar date.
  bool dateValide(Date& champ, const char* message);
  // A date as it stands; `mots`: words of the read-failure message.
  bool date(Date& champ, const char* mots);
  // Unset (year, month or day 0) or a valid date.
  bool dateFin(Date& champ, const char* message);
  bool reel(double& champ, const char* mots);
  template <std::size_t N>
  bool codeRequisFixe(Fixe<N>& f, const char* message) { return codeRequis(f.c.data(), N, message); }
  template <std::size_t N>
  bool codeOptionnelFixe(Fixe<N>& f, const char* message) { return codeOptionnel(f.c.data(), N, message); }
  template <std::size_t N>
  bool fixeTexte(Fixe<N>& f, const char* mots) { return fixe(f.c.data(), N, mots); }
  // A check on a field already read: true (failed, message noted) when `ok` is false.
  bool controle(bool ok, const char* message);

  // The field's failure: its message traced with ", Code retour <classe>::lireLigne", status.
  uint16_t echec();
  uint16_t succes();
  Lecteur* lecteur() const { return lecteur_; }

 private:
  bool lu(uint16_t statut, const char* mots);

  Lecteur* lecteur_;
  const char* classe_;
  bool silencieuse_;
  std::string message_;
  uint16_t statut_ = 0;
};

// Writing one row: the trace block of "<classe>::ecrireLigne" and the fields; each writer
// returns true when it failed.
class EcritureLigne {
 public:
  EcritureLigne(Ecrivain* ecrivain, const char* classe);
  bool fixe(const char* champ, std::size_t largeur);
  bool caractere(char champ);
  bool court(uint16_t champ);
  bool long32(uint32_t champ);
  bool variable(const TexteVariable& champ);
  bool date(const Date& champ);
  bool reel(double champ);
  uint16_t echec();
  uint16_t succes();

 private:
  bool ecrit(uint16_t statut);
  Ecrivain* ecrivain_;
  const char* classe_;
  uint16_t statut_ = 0;
};

// Dump lines "<label> : <value>" in a trace module.
namespace dump_ligne {
void fixe(unsigned short module, const char* label, const char* champ, std::size_t largeur);
void caractere(unsigned short module, const char* label, char champ);
void nombre(unsigned short module, const char* label, unsigned long valeur);
void reel(unsigned short module, const char* label, double valeur);
void texte(unsigned short module, const char* label, const TexteVariable& champ);
void date(unsigned short module, const char* label, const Date& champ);
}  // namespace dump_ligne
