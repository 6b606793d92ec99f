// Reading a card model and answering the card's commands.
#include "modele_carte.h"

#include <algorithm>
#include <sstream>

namespace cardsim {

namespace {

// Only two hexadecimal digits pass, checked before stoul so that it cannot throw or accept a sign
// or a 0x prefix. On false, *valeur is left untouched.
bool octet(const std::string& mot, uint8_t* valeur) {
  // The casts matter: isxdigit is undefined for a negative char, which an accented letter in the
  // model text can give.
  if (mot.size() != 2 || !std::isxdigit(static_cast<unsigned char>(mot[0])) ||
      !std::isxdigit(static_cast<unsigned char>(mot[1])))
    return false;
  *valeur = static_cast<uint8_t>(std::stoul(mot, nullptr, 16));
  return true;
}

// Four hexadecimal digits, high byte first: "3F00" gives 0x3F00. The model reader also uses it for
// tags, offsets and memory addresses, not just file identifiers.
bool identifiant(const std::string& mot, uint16_t* fid) {
  if (mot.size() != 4 || !std::all_of(mot.begin(), mot.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  *fid = static_cast<uint16_t>(std::stoul(mot, nullptr, 16));
  return true;
}

// Bytes up to the end of the line or the stop word; false on a word that is not a byte.
bool octets(std::istringstream& ligne, std::vector<uint8_t>* sortie, const std::string& arret = "",
            bool* arrete = nullptr) {
  std::string mot;
  while (ligne >> mot) {
    // The stop word is consumed, so the caller goes on reading from the same stream just after it.
    if (!arret.empty() && mot == arret) {
      if (arrete != nullptr) *arrete = true;
      return true;
    }
    uint8_t v = 0;
    // Bytes read before the bad word stay in sortie; callers give up on the whole model when this
    // returns false.
    if (!octet(mot, &v)) return false;
    sortie->push_back(v);
  }
  // The end of the line is a success even when a stop word was asked for: *arrete then keeps the
  // caller's value, and a caller that needs the word must test it. A line with no bytes also
  // succeeds, hence the callers' own tests for emptiness.
  return true;
}

std::vector<uint8_t> sw(uint8_t sw1, uint8_t sw2) { return {sw1, sw2}; }

// A command of a card that speaks ISO 7816-4, in short lengths: the header, then nothing (case 1),
// Le (case 2), Lc and the data (case 3), or Lc, the data and Le (case 4). Lc 00 does not exist in
// short form, so five bytes are a header and Le; the layer's one exception, Lc 00 followed by 256
// bytes for a checksum of 256 bytes, carries 256 of them.
struct Commande {
  bool longueurs_justes = true;  // false: what follows the header is none of the four forms
  const uint8_t* donnees = nullptr;
  std::size_t lc = 0;
  std::size_t ne = 0;  // Le present: the bytes expected, 1 to 256 (Le 00 asks for 256); else 0
  // A T=0 reader sends case 1 with P3 00 and case 4 without its Le: only data followed by Le make
  // case 4, whose answer comes at once.
  std::size_t ne_cas4() const { return lc != 0 ? ne : 0; }
};

// The total length alone decides the form. 00 A4 00 00 02 3F 00 has 7 bytes, which is 5 + 2, so
// case 3 with two data bytes; one more byte 00 makes 6 + 2, so case 4 with ne at 256.
Commande decouper(const std::vector<uint8_t>& apdu) {
  Commande c;
  const auto le = [](uint8_t o) -> std::size_t { return o == 0 ? 256 : o; };
  if (apdu.size() <= 4) return c;
  if (apdu.size() == 5) {
    c.ne = le(apdu[4]);
    return c;
  }
  // Lc 00 is taken as 256 here, so it passes only with 261 bytes in all, or 262 with Le.
  const std::size_t lc = apdu[4] == 0 ? 256 : apdu[4];
  if ((apdu[4] == 0 && apdu.size() < 5 + 256) || (apdu.size() != 5 + lc && apdu.size() != 6 + lc)) {
    c.longueurs_justes = false;
    return c;
  }
  // This points into the caller's vector and copies nothing: the Commande must not outlive the
  // command it was cut from.
  c.donnees = apdu.data() + 5;
  c.lc = lc;
  if (apdu.size() == 6 + lc) c.ne = le(apdu.back());
  return c;
}

// SELECT's P2: the first or only occurrence (bits 1-2 at 0), the answer asked for in bits 3-4
// (00 FCI, 04 FCP, 08 FMD, 0C none), nothing else.
bool p2_de_selection(uint8_t p2) { return (p2 & ~0x0Cu) == 0; }

// A file READ BINARY can read: 69 86 for none or a folder (no current elementary file), 69 81
// for a file of records (the command does not fit its structure); 90 00 otherwise.
std::vector<uint8_t> lisible_en_binaire(const Fichier* f) {
  // The null test must come first, as the next line reads through the pointer. Callers look only
  // at the first byte: 0x90 means go on, anything else is the answer to send back as it is.
  if (f == nullptr || f->dossier) return sw(0x69, 0x86);
  if (!f->enregistrements.empty()) return sw(0x69, 0x81);
  return sw(0x90, 0x00);
}

}  // namespace

// Reads the text line by line and stops at the first fault, with its line number in *erreur and
// *modele partly filled. The order of lines counts: CPS, ORBILE2 and SCOT set flags that later
// lines depend on, for which words are accepted and for the folder a file is stored under.
bool lire_modele(const std::string& texte, ModeleCarte* modele, std::string* erreur) {
  *modele = ModeleCarte{};
  std::istringstream flux(texte);
  std::string brute;
  int numero = 0;
  // Captures numero by reference, so the message carries the line being read at the time of the
  // call. It returns false so that a caller can report and leave in one statement.
  const auto faute = [&](const std::string& raison) {
    *erreur = "ligne " + std::to_string(numero) + " : " + raison;
    return false;
  };
  while (std::getline(flux, brute)) {
    ++numero;
    // A # cuts the line wherever it stands, so a remark may follow bytes; a line left with no word
    // is skipped below but still counted.
    if (const auto diese = brute.find('#'); diese != std::string::npos) brute.erase(diese);
    std::istringstream ligne(brute);
    std::string mot;
    if (!(ligne >> mot)) continue;
    if (mot == "ATR") {
      // A second ATR line replaces the first one instead of adding to it. CLASSE lines, on the
      // other hand, add up.
      modele->atr.clear();
      if (!octets(ligne, &modele->atr) || modele->atr.empty() || modele->atr.size() > 33)
        return faute("ATR de 1 a 33 octets attendu");
    } else if (mot == "CLASSE") {
      std::string c;
      uint8_t v = 0;
      if (!(ligne >> c) || !octet(c, &v)) return faute("octet de classe attendu");
      modele->classes.push_back(v);
    } else if (mot == "FICHIER" || mot == "ENREGISTREMENT") {
      std::string f;
      uint16_t fid = 0;
      if (!(ligne >> f) || !identifiant(f, &fid)) return faute("identifiant de fichier de 4 chiffres attendu");
      // The upper half of the file's key. On a CPS card a file lies in 3F00 unless DANS says
      // otherwise, and 3F00 itself is kept under 0; on a plain card it is 0 throughout, so the key
      // equals the identifier, which SELECT relies on.
      uint16_t dans = modele->cps && fid != 0x3F00 ? 0x3F00 : 0;
      // Files belong to the last APPLICATION line read: 0 before the first, 1 after it, and so on.
      // The card numbers the selected application in the same way, so moving a FICHIER line across
      // an APPLICATION line changes its owner.
      if (modele->orbile2) dans = static_cast<uint16_t>(modele->applications.size());
      bool invalide = false;
      // -1 means that no size was announced; the card then gives the length of the contents.
      int taille = -1;
      std::vector<uint8_t> contenu;
      bool donnees = false;
      const bool iso = !modele->cps && !modele->scot;
      // On a plain card the master file is a folder even without the word DOSSIER.
      bool dossier = iso && fid == 0x3F00;
      if (mot == "FICHIER") {
        std::string d;
        // DONNEES takes the rest of the line as bytes, so the other options have to come before
        // it.
        while (ligne >> d) {
          if (iso && d == "DOSSIER") {
            dossier = true;
          } else if (modele->cps && d == "DANS") {
            std::string r;
            if (!(ligne >> r) || !identifiant(r, &dans)) return faute("DANS et un repertoire attendus");
          } else if (modele->cps && d == "INVALIDE") {
            invalide = true;
          } else if (modele->cps && d == "TAILLE") {
            std::string t;
            // The limit of five digits comes before stoi, which would throw on a number too long
            // for an int; 99999 still converts and is then refused by the range test.
            if (!(ligne >> t) || t.empty() || t.size() > 5 || !std::all_of(t.begin(), t.end(), ::isdigit) ||
                std::stoi(t) > 65535)
              return faute("TAILLE et une taille de 0 a 65535 attendues");
            taille = std::stoi(t);
          } else if (d == "DONNEES") {
            if (!octets(ligne, &contenu)) return faute("DONNEES et des octets attendus");
            // 32767 is 0x7FFF, the highest offset the 15 bits of the plain card's READ BINARY can
            // express.
            if (contenu.size() > 32767) return faute("fichier trop long");
            donnees = true;
          } else {
            return faute("DONNEES et des octets attendus");
          }
        }
        if (dossier && donnees) return faute("un dossier n'a pas de DONNEES");
      }
      // Folder in the high 16 bits, identifier in the low 16: file 2F00 of the second application
      // has key 0x00022F00. The entry is created when absent, so ENREGISTREMENT lines work without
      // a FICHIER line before them.
      Fichier& fichier = modele->fichiers[static_cast<CleFichier>(dans) << 16 | fid];
      if (mot == "FICHIER") {
        // A repeated FICHIER line without DONNEES keeps the earlier contents, but the three
        // attributes below are overwritten each time.
        if (donnees) fichier.donnees = contenu;
        fichier.invalide = invalide;
        fichier.taille_annoncee = taille;
        fichier.dossier = dossier;
      } else {
        if (!octets(ligne, &contenu) || contenu.empty() || contenu.size() > 254)
          return faute("enregistrement de 1 a 254 octets attendu");
        // The first test catches 3F00 on a plain card, the second a file that an earlier line
        // declared as DOSSIER.
        if (dossier || fichier.dossier) return faute("un dossier n'a pas d'enregistrements");
        // Records are numbered from 1 in the single byte P1, so their count has to fit in a byte.
        if (fichier.enregistrements.size() >= 254) return faute("trop d'enregistrements");
        fichier.enregistrements.push_back(contenu);
      }
    } else if (mot == "CPS") {
      modele->cps = true;
    } else if (mot == "ORBILE2") {
      modele->orbile2 = true;
    } else if (mot == "SCOT") {
      modele->scot = true;
      // The memory starts as 8192 bytes of FF. It has to exist before MEMOIRE lines copy into it,
      // and a second SCOT line would wipe what they wrote.
      modele->memoire.assign(8192, 0xFF);
    } else if (mot == "APPLICATION" && modele->orbile2) {
      std::vector<uint8_t> aid;
      // The position of an application in this list becomes its number in file keys, so the order
      // of the lines is part of the model.
      if (!octets(ligne, &aid) || aid.empty() || aid.size() > 16 || modele->applications.size() >= 100)
        return faute("identifiant d'application de 1 a 16 octets attendu");
      modele->applications.push_back(aid);
    } else if ((mot == "DONNEE" || mot == "OBJET") && modele->orbile2) {
      std::string t;
      uint16_t cle = 0;
      std::vector<uint8_t> valeur;
      // The tag is the lookup key: P1 P2 of command CA for DONNEE, the fourth and fifth data bytes
      // of command CB for OBJET. An empty value is accepted, and a later line with the same tag
      // replaces the earlier one.
      if (!(ligne >> t) || !identifiant(t, &cle) || !octets(ligne, &valeur) || valeur.size() > 256)
        return faute("etiquette de 4 chiffres et octets attendus");
      (mot == "DONNEE" ? modele->donnees : modele->objets)[cle] = valeur;
    } else if (mot == "ENVIRONNEMENT" && modele->orbile2) {
      std::string t;
      uint8_t v = 0;
      if (!(ligne >> t) || !octet(t, &v)) return faute("numero d'environnement attendu");
      modele->environnements.push_back(v);
    } else if (mot == "OCTETS" && modele->orbile2) {
      std::string f, t;
      uint16_t fid = 0, decalage = 0;
      std::vector<uint8_t> valeur;
      if (!(ligne >> f >> t) || !identifiant(f, &fid) || !identifiant(t, &decalage) || !octets(ligne, &valeur) ||
          decalage + valeur.size() > 32767)
        return faute("fichier, decalage et octets attendus");
      // Same key as for FICHIER, so these lines patch a file of the current application, or create
      // it.
      Fichier& fichier = modele->fichiers[static_cast<CleFichier>(modele->applications.size()) << 16 | fid];
      // The file only grows, and a gap is filled with FF: four bytes at offset 0010 in an empty
      // file give 20 bytes, the first 16 of them FF. Bytes already past the patch are kept.
      if (fichier.donnees.size() < decalage + valeur.size()) fichier.donnees.resize(decalage + valeur.size(), 0xFF);
      std::copy(valeur.begin(), valeur.end(), fichier.donnees.begin() + decalage);
    } else if (mot == "CLE_AUTHENTIFICATION" && modele->orbile2) {
      ModeleCarte::CleAuthentification cle;
      std::string e, n, d;
      bool vu_d = false;
      // D has one letter, so it cannot be mistaken for a byte of the module, which takes two
      // digits. vu_d makes it mandatory, since octets also succeeds at the end of the line.
      if (!(ligne >> e >> n) || !octet(e, &cle.environnement) || n != "N" || !octets(ligne, &cle.module, "D", &vu_d) ||
          !vu_d)
        return faute("environnement, N, module, D et exposant attendus");
      bool alteree = false;
      // ALTEREE is optional: without it the exponent runs to the end of the line and alteree stays
      // false.
      if (!octets(ligne, &cle.exposant_prive, "ALTEREE", &alteree)) return faute("exposant prive attendu");
      std::string reste;
      if (alteree && ligne >> reste) return faute("rien apres ALTEREE");
      cle.alteree = alteree;
      if (cle.module.empty() || cle.module.size() > 256 || cle.exposant_prive.empty() || cle.exposant_prive.size() > 256)
        return faute("cle de 1 a 256 octets attendue");
      modele->cles.push_back(cle);
    } else if (mot == "MEMOIRE" && modele->scot) {
      std::string t;
      uint16_t adresse = 0;
      std::vector<uint8_t> valeur;
      // Addresses count half-bytes, so 0100 (256) is byte 128. The test keeps the copy below
      // inside the 8192 bytes.
      if (!(ligne >> t) || !identifiant(t, &adresse) || !octets(ligne, &valeur) ||
          adresse / 2u + valeur.size() > modele->memoire.size())
        return faute("adresse et octets dans la memoire attendus");
      std::copy(valeur.begin(), valeur.end(), modele->memoire.begin() + adresse / 2);
    } else if (mot == "TYPE_PUCE" && modele->scot) {
      modele->type_puce.clear();
      if (!octets(ligne, &modele->type_puce) || modele->type_puce.size() != 8)
        return faute("bloc d'identification de 8 octets attendu");
    } else if (mot == "HORS_SERVICE") {
      modele->hors_service.clear();
      // Exactly two bytes, because traiter sends them back as the whole answer to every command.
      if (!octets(ligne, &modele->hors_service) || modele->hors_service.size() != 2) return faute("mot d'etat attendu");
    } else if (mot == "FORCAGE" && modele->orbile2) {
      bool vu = false;
      modele->aid_forcage.clear();
      modele->repertoire_force.clear();
      // REPERTOIRE is mandatory but the bytes after it may be missing, which gives an empty
      // directory. The application identifier must not be empty: an empty one is how the card
      // knows that there is no forcing.
      if (!octets(ligne, &modele->aid_forcage, "REPERTOIRE", &vu) || !vu || modele->aid_forcage.empty() ||
          modele->aid_forcage.size() > 16 || !octets(ligne, &modele->repertoire_force) ||
          modele->repertoire_force.size() > 4096)
        return faute("identifiant d'application, REPERTOIRE et octets attendus");
    } else if (mot == "VALIDATION_CLE" && modele->scot) {
      std::string a, b;
      if (!(ligne >> a >> b) || !octet(a, &modele->validation_cle[0]) || !octet(b, &modele->validation_cle[1]))
        return faute("mot d'etat attendu");
    } else if (mot == "LISTE") {
      std::string f;
      uint16_t fid = 0;
      while (ligne >> f) {
        // Several LISTE lines add up and keep their order, which is the order in which the CPS
        // card announces the files.
        if (!identifiant(f, &fid) || modele->liste.size() >= 1000) return faute("identifiants de fichier attendus");
        modele->liste.push_back(fid);
      }
    } else if (mot == "PIN") {
      modele->pin.clear();
      bool essais = false;
      if (!octets(ligne, &modele->pin, "ESSAIS", &essais) || !essais || modele->pin.empty() ||
          modele->pin.size() > 16)
        return faute("PIN de 1 a 16 octets puis ESSAIS attendus");
      std::string n;
      // At most 15, because the plain card puts the tries left in the low half of the second
      // status byte, as C0 to CF. The limit of two digits keeps stoi from overflowing.
      if (!(ligne >> n) || n.size() > 2 || !std::all_of(n.begin(), n.end(), ::isdigit) || std::stoi(n) < 1 ||
          std::stoi(n) > 15)
        return faute("nombre d'essais de 1 a 15 attendu");
      modele->essais = std::stoi(n);
    } else {
      return faute("instruction inconnue " + mot);
    }
  }
  if (modele->atr.empty()) {
    *erreur = "ATR manquant";
    return false;
  }
  // A model without a CLASSE line answers class 00 only; an empty list would make traiter refuse
  // every command with 6E 00.
  if (modele->classes.empty()) modele->classes.push_back(0x00);
  return true;
}

// essais_ is read from modele_, not from the moved parameter, so modele_ must be declared before
// essais_ in the class: members are initialised in the order of their declaration.
CarteSimulee::CarteSimulee(ModeleCarte modele) : modele_(std::move(modele)), essais_(modele_.essais) {
  repertoire_force_.donnees = modele_.repertoire_force;
}

// Forgets what belongs to a session: selection, verified code, waiting bytes, results. The tries
// left and the writes made to the memory are deliberately not touched here, so a blocked code
// stays blocked after a reset.
void CarteSimulee::remettre_a_zero() {
  courant_ = nullptr;
  application_ = 0;
  // -1 lies outside 00 to FF, the numbers a key can carry, so no key is chosen before command 22
  // sets an environment.
  environnement_ = -1;
  pin_verifie_ = false;
  repertoire_ = 0x3F00;
  en_attente_.clear();
  resultat_.clear();
  force_ = false;
}

// The checks run in a fixed order: a card out of service answers its status even to a malformed
// command, then the length is tested before any header byte is read, then the class. Only after
// that does the card family take over; if several flags are set, CPS wins, then ORBILE2, then
// SCOT.
std::vector<uint8_t> CarteSimulee::traiter(const std::vector<uint8_t>& apdu) {
  if (modele_.hors_service.size() == 2) return modele_.hors_service;
  if (apdu.size() < 4) return sw(0x67, 0x00);
  if (std::find(modele_.classes.begin(), modele_.classes.end(), apdu[0]) == modele_.classes.end())
    return sw(0x6E, 0x00);
  if (modele_.cps) return traiter_cps(apdu);
  if (modele_.orbile2) return traiter_orbile2(apdu);
  if (modele_.scot) return traiter_scot(apdu);
  // Cut only here because the CPS and SCOT handlers count the bytes after P3 by themselves, and
  // the ORBILE2 one makes its own cut.
  const Commande c = decouper(apdu);
  if (!c.longueurs_justes) return sw(0x67, 0x00);
  const uint8_t ins = apdu[1];
  const uint8_t p1 = apdu[2];
  const uint8_t p2 = apdu[3];
  const std::size_t p3 = apdu.size() > 4 ? apdu[4] : 0;
  switch (ins) {
    case 0xA4: {  // SELECT by file identifier; none selects the master file
      if (p1 != 0x00 || !p2_de_selection(p2)) return sw(0x6A, 0x86);
      if (c.lc != 0 && c.lc != 2) return sw(0x67, 0x00);
      // High byte first: data 3F 00 give 0x3F00. The upper half of the key is 0, as the model
      // reader stored it for this kind of card.
      const uint16_t fid = c.lc == 0 ? 0x3F00 : static_cast<uint16_t>(c.donnees[0] << 8 | c.donnees[1]);
      const auto it = modele_.fichiers.find(fid);
      if (it == modele_.fichiers.end()) return sw(0x6A, 0x82);
      // Points into the model's own files, so entries must not be removed while the card is in
      // use. A failed SELECT returns earlier and keeps the previous file current.
      courant_ = &it->second;
      return sw(0x90, 0x00);
    }
    case 0xB0: {  // READ BINARY
      if (c.lc != 0) return sw(0x67, 0x00);
      if (const std::vector<uint8_t> refus = lisible_en_binaire(courant_); refus[0] != 0x90) return refus;
      // The top bit of P1 is dropped, leaving 15 bits: P1 01 and P2 05 give offset 261.
      const std::size_t decalage = static_cast<std::size_t>((p1 & 0x7F) << 8 | p2);
      // An offset equal to the length is let through and yields no data, just 62 82; only one
      // beyond it is refused. This also keeps the subtraction below from wrapping around.
      if (decalage > courant_->donnees.size()) return sw(0x6B, 0x00);
      const std::size_t voulu = p3 == 0 ? 256 : p3;
      const std::size_t reste = courant_->donnees.size() - decalage;
      std::vector<uint8_t> r(courant_->donnees.begin() + static_cast<long>(decalage),
                             courant_->donnees.begin() + static_cast<long>(decalage + std::min(voulu, reste)));
      // Fewer bytes than asked for still go out, with a warning: 16 wanted from a file of 10 give
      // 10 bytes, then 62 82.
      if (reste < voulu) {
        r.push_back(0x62);
        r.push_back(0x82);
      } else {
        r.push_back(0x90);
        r.push_back(0x00);
      }
      return r;
    }
    case 0xB2: {  // READ RECORD (P2 = 04: the record numbered P1)
      if (c.lc != 0) return sw(0x67, 0x00);
      if (courant_ == nullptr || courant_->dossier) return sw(0x69, 0x86);
      if (courant_->enregistrements.empty()) return sw(0x69, 0x81);
      if (p2 != 0x04 || p1 == 0) return sw(0x6A, 0x86);
      // P1 counts from 1, with 0 refused above, so the index P1 - 1 stays within the list.
      if (p1 > courant_->enregistrements.size()) return sw(0x6A, 0x83);
      const std::vector<uint8_t>& e = courant_->enregistrements[p1 - 1];
      // A wrong length gets the right one in the status: a record of 20 bytes read with Le 10
      // answers 6C 14, and the reader can repeat the command. Le 00 takes the record whatever its
      // length.
      if (p3 != 0 && p3 != e.size()) return sw(0x6C, static_cast<uint8_t>(e.size()));
      std::vector<uint8_t> r = e;
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0x20: {  // VERIFY: with the code, a try; without (P3 00 from a T=0 reader), the tries left
      if (modele_.pin.empty()) return sw(0x6A, 0x88);
      if (c.ne_cas4() != 0 || (c.lc == 0 && p3 != 0)) return sw(0x67, 0x00);
      // Tested before any comparison, so the right code no longer helps once the tries are used
      // up, and the decrement below cannot go under zero.
      if (essais_ == 0) return sw(0x69, 0x83);
      // Asking costs no try. With three left and no code verified, the answer is 63 C3.
      if (c.lc == 0) return pin_verifie_ ? sw(0x90, 0x00) : sw(0x63, static_cast<uint8_t>(0xC0 | essais_));
      // The form with four iterators also compares the lengths, so a code that is merely the
      // beginning of the right one fails.
      if (std::equal(c.donnees, c.donnees + c.lc, modele_.pin.begin(), modele_.pin.end())) {
        essais_ = modele_.essais;
        pin_verifie_ = true;
        return sw(0x90, 0x00);
      }
      // A wrong code also withdraws an earlier success. The try that brings the counter to 0
      // already answers 69 83 rather than 63 C0.
      --essais_;
      pin_verifie_ = false;
      return essais_ == 0 ? sw(0x69, 0x83) : sw(0x63, static_cast<uint8_t>(0xC0 | essais_));
    }
    case 0xC0:  // GET RESPONSE with nothing pending
      return sw(0x6A, 0x86);
    default:
      return sw(0x6D, 0x00);
  }
}

namespace {
// On the CPS card the identifier alone tells a directory: 3F00, 7Fxx or 5Fxx. SELECT uses this to
// decide whether the current directory moves and which type the header shows.
bool est_repertoire(uint16_t fid) { return fid == 0x3F00 || (fid >> 8) == 0x7F || (fid >> 8) == 0x5F; }
}  // namespace

// The CPS card: selection within the current directory, headers and directory entries fetched
// with GET RESPONSE, reading, and the holder code whose error counter its file's header shows.
std::vector<uint8_t> CarteSimulee::traiter_cps(const std::vector<uint8_t>& apdu) {
  const uint8_t ins = apdu[1];
  const uint8_t p2 = apdu[3];
  const std::size_t p3 = apdu.size() > 4 ? apdu[4] : 0;
  // Everything after P3 counts as data here, so a SELECT followed by an Le byte has three and is
  // refused with 67 00.
  const std::size_t donnees = apdu.size() > 5 ? apdu.size() - 5 : 0;
  switch (ins) {
    case 0xA4: {
      if (donnees != 2 || p3 != 2) return sw(0x67, 0x00);
      const uint16_t fid = static_cast<uint16_t>(apdu[5] << 8 | apdu[6]);
      auto it = modele_.fichiers.end();
      if (fid == 0x3F00) it = modele_.fichiers.find(0x3F00);
      // The current directory is searched first, then, for a directory only, the master file. From
      // 7F10, selecting 7F20 tries key 7F107F20 and then 3F007F20, so one can pass between
      // directories without going back through 3F00.
      if (it == modele_.fichiers.end()) it = modele_.fichiers.find(static_cast<CleFichier>(repertoire_) << 16 | fid);
      if (it == modele_.fichiers.end() && est_repertoire(fid)) it = modele_.fichiers.find(0x3F00u << 16 | fid);
      if (it == modele_.fichiers.end()) return sw(0x94, 0x04);
      const Fichier& f = it->second;
      // Selecting an ordinary file leaves the current directory alone, so its neighbours can still
      // be selected afterwards.
      if (est_repertoire(fid)) repertoire_ = fid;
      courant_ = &f;
      const std::size_t taille = f.taille_annoncee >= 0 ? static_cast<std::size_t>(f.taille_annoncee) : f.donnees.size();
      // The 20 bytes are the 0x14 announced by 9F 14 below; both must change together. Sizes and
      // identifiers go high byte first: a size of 300 is stored as 01 2C.
      en_attente_.assign(20, 0);
      en_attente_[2] = static_cast<uint8_t>(taille >> 8);
      en_attente_[3] = static_cast<uint8_t>(taille);
      en_attente_[4] = static_cast<uint8_t>(fid >> 8);
      en_attente_[5] = static_cast<uint8_t>(fid);
      en_attente_[6] = est_repertoire(fid) ? (fid == 0x3F00 ? 0x01 : 0x02) : 0x04;
      en_attente_[11] = f.invalide ? 0x00 : 0x01;
      en_attente_[12] = 0x07;
      // The header of file 0000 counts the wrong codes so far: with 3 tries allowed and 1 left, it
      // shows 2.
      if (fid == 0x0000) en_attente_[14] = static_cast<uint8_t>(modele_.essais - essais_);
      return sw(0x9F, 0x14);
    }
    case 0xC0: {  // GET RESPONSE: the bytes waiting, the rest still announced
      if (en_attente_.empty()) return sw(0x6F, 0x00);
      const std::size_t n = p3 == 0 ? 256 : p3;
      // The answer has the length asked for, padded with zeros: 32 bytes requested with 20 waiting
      // give those 20 and 12 zeros, then 90 00.
      std::vector<uint8_t> r(n, 0);
      const std::size_t pris = std::min(n, en_attente_.size());
      std::copy(en_attente_.begin(), en_attente_.begin() + static_cast<long>(pris), r.begin());
      // What was sent is removed, so the next GET RESPONSE carries on from there.
      en_attente_.erase(en_attente_.begin(), en_attente_.begin() + static_cast<long>(pris));
      if (en_attente_.empty()) {
        r.push_back(0x90);
        r.push_back(0x00);
      } else {
        r.push_back(0x9F);
        // A status byte cannot announce more than 255. After 256 of 300 waiting bytes, 44 remain
        // and the status is 9F 2C.
        r.push_back(static_cast<uint8_t>(std::min<std::size_t>(en_attente_.size(), 255)));
      }
      return r;
    }
    case 0xA8: {  // the directory's entries of the current directory
      std::vector<uint16_t> liste = modele_.liste;
      // LISTE lines take precedence and are given whatever the current directory. Without them,
      // the list is made of the files whose key has the current directory in its upper half; 3F00,
      // stored under 0, does not list itself.
      if (liste.empty())
        for (const auto& [cle, f] : modele_.fichiers)
          if ((cle >> 16) == repertoire_) liste.push_back(static_cast<uint16_t>(cle));
      en_attente_.clear();
      for (const uint16_t fid : liste) {
        // Four bytes an entry: 7F10 becomes 00 04 7F 10.
        en_attente_.insert(en_attente_.end(), {0x00, 0x04, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)});
      }
      if (en_attente_.empty()) return sw(0x90, 0x00);
      return sw(0x9F, static_cast<uint8_t>(std::min<std::size_t>(en_attente_.size(), 255)));
    }
    case 0xB0: {
      // Cleared before the tests, so even a refused read drops the bytes left by an earlier
      // command.
      en_attente_.clear();
      if (courant_ == nullptr) return sw(0x94, 0x00);
      if (donnees != 0) return sw(0x67, 0x00);
      const std::size_t decalage = static_cast<std::size_t>(apdu[2] << 8 | p2);
      const std::size_t voulu = p3 == 0 ? 256 : p3;
      // A file that announces more than it holds reads as zeros past its contents.
      const std::size_t taille = courant_->taille_annoncee >= 0 ? static_cast<std::size_t>(courant_->taille_annoncee)
                                                                : courant_->donnees.size();
      // Unlike the plain card, a read past the end is refused as a whole: 16 bytes at offset 90 of
      // a file of 100 answer 67 00.
      if (decalage + voulu > taille) return sw(0x67, 0x00);
      std::vector<uint8_t> r(voulu, 0);
      for (std::size_t i = 0; i < voulu; ++i)
        if (decalage + i < courant_->donnees.size()) r[i] = courant_->donnees[decalage + i];
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0x20: {
      en_attente_.clear();
      if (modele_.pin.empty()) return sw(0x94, 0x04);
      // Exactly eight bytes are compared with the model's code, length included, so only a PIN
      // line of eight bytes can match on this card.
      if (donnees != p3 || p3 != 8) return sw(0x67, 0x00);
      if (essais_ == 0) return sw(0x98, 0x40);
      if (std::equal(apdu.begin() + 5, apdu.end(), modele_.pin.begin(), modele_.pin.end())) {
        essais_ = modele_.essais;
        pin_verifie_ = true;
        return sw(0x90, 0x00);
      }
      --essais_;
      pin_verifie_ = false;
      // The status does not say how many tries are left; the header of file 0000 does.
      return essais_ == 0 ? sw(0x98, 0x40) : sw(0x98, 0x04);
    }
    default:
      return sw(0x6D, 0x00);
  }
}

// The bytes still waiting, announced by 61 xx: at most 256 to fetch at once (00 for 256).
uint8_t CarteSimulee::annonce_en_attente() const {
  // 300 bytes waiting are cut to 256, whose low byte is 00; 44 give 2C.
  return static_cast<uint8_t>(std::min<std::size_t>(en_attente_.size(), 256) & 0xFF);
}

// An answer's data: with the Le of a case-4 command (as a T=1 reader sends it) at most that many
// at once; without it (case 3, as a T=0 reader sends case 4) all of them wait for GET RESPONSE.
std::vector<uint8_t> CarteSimulee::repondre(std::vector<uint8_t> reponse, std::size_t ne) {
  en_attente_ = std::move(reponse);
  // An empty answer does not wait: it goes on to the call below and gives 90 00 alone, as 61 00
  // would announce 256 bytes. With ne at 256 and 300 bytes, 256 go out at once, followed by 61 2C.
  if (ne == 0 && !en_attente_.empty()) return sw(0x61, annonce_en_attente());
  return donner_en_attente(ne);
}

// At most n of the bytes waiting, then 90 00, or 61 xx when some still wait.
std::vector<uint8_t> CarteSimulee::donner_en_attente(std::size_t n) {
  const std::size_t pris = std::min(n, en_attente_.size());
  std::vector<uint8_t> r(en_attente_.begin(), en_attente_.begin() + static_cast<long>(pris));
  en_attente_.erase(en_attente_.begin(), en_attente_.begin() + static_cast<long>(pris));
  if (en_attente_.empty()) {
    r.push_back(0x90);
    r.push_back(0x00);
  } else {
    r.push_back(0x61);
    r.push_back(annonce_en_attente());
  }
  return r;
}

// The second-generation patient card.
std::vector<uint8_t> CarteSimulee::traiter_orbile2(const std::vector<uint8_t>& apdu) {
  const uint8_t ins = apdu[1];
  const uint8_t p1 = apdu[2];
  const uint8_t p2 = apdu[3];
  const std::size_t p3 = apdu.size() > 4 ? apdu[4] : 0;
  const Commande c = decouper(apdu);
  if (!c.longueurs_justes) return sw(0x67, 0x00);
  const std::size_t donnees = c.lc;
  const uint8_t* d = c.donnees;
  // Only GET RESPONSE may find bytes waiting; any other well-formed command drops them, so an old
  // answer cannot be mistaken for a new one.
  if (ins != 0xC0) en_attente_.clear();
  const auto fichier = [&](uint16_t fid) -> const Fichier* {
    // Once forcing is active, 2F00 of the master file comes from the FORCAGE line and hides the
    // model's own; inside an application the model still answers.
    if (force_ && application_ == 0 && fid == 0x2F00) return &repertoire_force_;
    const auto it = modele_.fichiers.find(application_ << 16 | fid);
    return it == modele_.fichiers.end() ? nullptr : &it->second;
  };
  switch (ins) {
    case 0xA4: {
      if (!p2_de_selection(p2)) return sw(0x6A, 0x86);
      uint16_t fid = 0;
      // Tested before the list of applications, so forcing wins if the same identifier appears in
      // both. It stays active until remettre_a_zero, whatever is selected next.
      if (p1 == 4 && !modele_.aid_forcage.empty() &&
          std::vector<uint8_t>(d, d + donnees) == modele_.aid_forcage) {
        // The card switches applet and stays at its master file.
        force_ = true;
        application_ = 0;
        courant_ = nullptr;
        return sw(0x90, 0x00);
      }
      if (p1 == 4) {
        const auto& apps = modele_.applications;
        const auto it = std::find(apps.begin(), apps.end(), std::vector<uint8_t>(d, d + donnees));
        if (it == apps.end()) return sw(0x6A, 0x82);
        // Counted from 1, since 0 stands for the master file; it matches the number the model
        // reader gave to the application's files.
        application_ = static_cast<uint32_t>(it - apps.begin() + 1);
        courant_ = nullptr;
      } else if (p1 == 0 && (donnees == 0 || (donnees == 2 && d[0] == 0x3F && d[1] == 0x00))) {
        // The master file is selected without a lookup, so the model need not declare 3F00. No
        // file is current afterwards, and a read answers 69 86.
        application_ = 0;
        courant_ = nullptr;
      } else if (p1 == 0 || p1 == 2 || p1 == 9) {
        // By identifier (P1 0 or 2: one; P1 9: a path of them) from the current application.
        if (donnees == 0 || donnees % 2 != 0 || (p1 != 9 && donnees != 2)) return sw(0x67, 0x00);
        // Each identifier of a path is looked up in the same application, since keys hold no
        // intermediate folder. The current file moves at each step: a path that fails midway
        // leaves the last one found selected.
        for (std::size_t i = 0; i < donnees; i += 2) {
          fid = static_cast<uint16_t>(d[i] << 8 | d[i + 1]);
          const Fichier* f = fichier(fid);
          if (f == nullptr) return sw(0x6A, 0x82);
          courant_ = f;
        }
      } else {
        return sw(0x6A, 0x86);
      }
      // A file of the master file tells its size (tag 80) as well, as the card's directory does.
      if (p2 == 0x04 && application_ == 0 && courant_ != nullptr) {
        // A size of 300 gives 80 02 01 2C; with the identifier's own four bytes this makes the 08
        // announced after 62.
        const std::size_t taille = courant_->donnees.size();
        return repondre({0x62, 0x08, 0x80, 0x02, static_cast<uint8_t>(taille >> 8), static_cast<uint8_t>(taille), 0x83,
                         0x02, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)},
                        c.ne_cas4());
      }
      if (p2 == 0x04)
        return repondre({0x62, 0x04, 0x83, 0x02, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)}, c.ne_cas4());
      return sw(0x90, 0x00);
    }
    case 0xC0: {
      if (en_attente_.empty()) return sw(0x6F, 0x00);
      return donner_en_attente(p3 == 0 ? 256 : p3);
    }
    case 0xB0: {
      if (donnees != 0) return sw(0x67, 0x00);
      if (const std::vector<uint8_t> refus = lisible_en_binaire(courant_); refus[0] != 0x90) return refus;
      // All 16 bits of P1 P2 count here, without the plain card's mask on P1.
      const std::size_t decalage = static_cast<std::size_t>(p1 << 8 | p2);
      const std::size_t voulu = p3 == 0 ? 256 : p3;
      if (decalage > courant_->donnees.size()) return sw(0x6B, 0x00);
      const std::size_t n = std::min(voulu, courant_->donnees.size() - decalage);
      std::vector<uint8_t> r(courant_->donnees.begin() + static_cast<long>(decalage),
                             courant_->donnees.begin() + static_cast<long>(decalage + n));
      r.push_back(n < voulu ? 0x62 : 0x90);
      r.push_back(n < voulu ? 0x82 : 0x00);
      return r;
    }
    case 0xCA: {
      const auto it = modele_.donnees.find(static_cast<uint16_t>(p1 << 8 | p2));
      if (it == modele_.donnees.end()) return sw(0x6A, 0x88);
      // Sent at once with its status, whatever Le says; nothing is left for GET RESPONSE, unlike
      // the answers that go through repondre.
      std::vector<uint8_t> r = it->second;
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0xCB: {
      if (donnees != 10) return sw(0x67, 0x00);
      // Of the ten bytes, only the fourth and fifth, the object's tag, choose the answer.
      const auto it = modele_.objets.find(static_cast<uint16_t>(d[3] << 8 | d[4]));
      if (it == modele_.objets.end()) return sw(0x6A, 0x88);
      return repondre(it->second, c.ne_cas4());
    }
    case 0x22:
      if (p1 == 0xF3) {
        const auto& e = modele_.environnements;
        if (std::find(e.begin(), e.end(), p2) == e.end()) return sw(0x6A, 0x88);
        // Remembered for command 88, which picks its key by this number. The other form of the
        // command, below, only has its length checked and changes nothing.
        environnement_ = p2;
        return sw(0x90, 0x00);
      }
      return donnees == 9 && c.ne_cas4() == 0 ? sw(0x90, 0x00) : sw(0x67, 0x00);  // case 3 only
    case 0x88: {
      // The first key of the current environment signs and ends the search. If none fits, or P1 is
      // neither 0 nor 2, the loop falls through to the plain transformation after it.
      for (const ModeleCarte::CleAuthentification& cle : modele_.cles) {
        if (cle.environnement != environnement_ || (p1 != 0 && p1 != 2)) continue;
        std::vector<uint8_t> signees(d, d + donnees);
        // Flipping the lowest bit of the last byte, 31 to 30 for instance, makes the signature
        // cover other data than those received, so checking it against them fails.
        if (cle.alteree && !signees.empty()) signees.back() ^= 0x01;
        std::vector<uint8_t> r = p1 == 2 ? signer_bloc_type1(cle.module, cle.exposant_prive, signees)
                                         : signer_pss_sha256(cle.module, cle.exposant_prive, signees);
        // An empty signature is taken as a failure and must not reach repondre, which would answer
        // 90 00.
        if (r.empty()) return sw(0x69, 0x85);
        return repondre(r, c.ne_cas4());
      }
      std::vector<uint8_t> r(d, d + donnees);
      // A repeatable answer without a key: 00 becomes 5A and FF becomes A5, with as many bytes as
      // were received.
      for (uint8_t& o : r) o ^= 0x5A;
      return repondre(r, c.ne_cas4());
    }
    case 0x2A: {
      // Lc 0 with no data is an empty message; Lc 0 followed by 256 bytes is 256 of them.
      uint8_t somme = 0;
      for (std::size_t i = 0; i < donnees; ++i) somme = static_cast<uint8_t>(somme + d[i]);
      std::vector<uint8_t> r{somme};
      // Eight bytes drawn from the sum modulo 256: data 01 02 give 03, then 12, 21, 30 and so on.
      // An empty message gives 00 11 22 up to 77.
      for (uint8_t k = 1; k < 8; ++k) r.push_back(static_cast<uint8_t>(somme ^ (0x11 * k)));
      return repondre(r, c.ne_cas4());
    }
    default:
      return sw(0x6D, 0x00);
  }
}

// The first-generation chip: a memory addressed in half-bytes.
std::vector<uint8_t> CarteSimulee::traiter_scot(const std::vector<uint8_t>& apdu) {
  const uint8_t cla = apdu[0];
  const uint8_t ins = apdu[1];
  const std::size_t adresse = static_cast<std::size_t>(apdu[2] << 8 | apdu[3]);
  const std::size_t p3 = apdu.size() > 4 ? apdu[4] : 0;
  const std::size_t donnees = apdu.size() > 5 ? apdu.size() - 5 : 0;
  const uint8_t* d = apdu.data() + 5;
  std::vector<uint8_t>& m = modele_.memoire;
  // These four are answered before the class test, so any class the model lists will do. Only the
  // length is checked; the data have no effect on the answer.
  if (ins == 0x20 || ins == 0x10 || ins == 0x30 || ins == 0x32) return donnees == p3 ? sw(0x90, 0x00) : sw(0x67, 0x00);
  if (cla != 0xBC) return sw(0x6E, 0x00);
  switch (ins) {
    case 0xB0: {
      const std::size_t n = p3 == 0 ? 256 : p3;
      // Half-bytes become bytes by halving the address: 3FF0 is byte 8184, from which 8 bytes can
      // be read and 9 are refused.
      if (adresse / 2 + n > m.size()) return sw(0x6B, 0x00);
      std::vector<uint8_t> r(m.begin() + static_cast<long>(adresse / 2), m.begin() + static_cast<long>(adresse / 2 + n));
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0xD0:
      if (donnees != p3 || donnees % 4 != 0 || adresse / 2 + donnees > m.size()) return sw(0x67, 0x00);
      // Writing goes by words of four bytes, and the first byte of each gets its top bit set: 12
      // 34 56 78 is stored as 92 34 56 78. The model's memory itself changes, so the write
      // outlasts a reset.
      for (std::size_t i = 0; i < donnees; ++i) m[adresse / 2 + i] = static_cast<uint8_t>(i % 4 == 0 ? d[i] | 0x80 : d[i]);
      return sw(0x90, 0x00);
    case 0x0E: {
      if (donnees != 2) return sw(0x67, 0x00);
      const std::size_t fin = static_cast<std::size_t>(d[0] << 8 | d[1]);
      // The end is excluded and may equal the end of the memory. From 0100 to 0140, bytes 128 to
      // 159 go back to FF.
      if (fin < adresse || fin / 2 > m.size()) return sw(0x6B, 0x00);
      std::fill(m.begin() + static_cast<long>(adresse / 2), m.begin() + static_cast<long>(fin / 2), 0xFF);
      return sw(0x90, 0x00);
    }
    case 0x70:
      if (adresse / 2 >= m.size()) return sw(0x6B, 0x00);
      // Clears the top bit that command D0 sets on the first byte of a word; the other seven bits
      // stay.
      m[adresse / 2] &= 0x7F;
      return sw(0x90, 0x00);
    case 0x74: {
      if (donnees != 2) return sw(0x67, 0x00);
      const std::size_t fin = static_cast<std::size_t>(d[0] << 8 | d[1]);
      // Eight half-bytes make one word: from 0100 to 0110, bytes 128 and 132 lose their top bit. A
      // range running past the memory stops at its end instead of being refused.
      for (std::size_t a = adresse; a < fin && a / 2 < m.size(); a += 8) m[a / 2] &= 0x7F;
      return sw(0x90, 0x00);
    }
    case 0x50:
      return sw(0x90, 0x00);
    case 0xC4: {
      std::vector<uint8_t> r{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x90, 0x00};
      return r;
    }
    case 0x80:
      resultat_.assign(8, 0);
      // Data longer than eight bytes fold back on themselves: the ninth is combined with the
      // first. Without data the result is eight zeros, which still counts as a result for command
      // C0.
      for (std::size_t i = 0; i < donnees; ++i) resultat_[i % 8] ^= d[i];
      return sw(0x90, 0x00);
    case 0xC0: {
      // The identification block is given only until a first command 80; after that the result
      // takes its place until remettre_a_zero. Reading does not use the result up, so it can be
      // fetched again.
      if (resultat_.empty() && modele_.type_puce.size() == 8) {
        std::vector<uint8_t> r = modele_.type_puce;
        r.push_back(0x90);
        r.push_back(0x00);
        return r;
      }
      if (resultat_.empty()) return sw(0x69, 0x85);
      std::vector<uint8_t> r = resultat_;
      r.push_back(0x90);
      r.push_back(0x00);
      return r;
    }
    case 0x40:
      // The status comes straight from the model, so a VALIDATION_CLE line decides whether this
      // step succeeds.
      return sw(modele_.validation_cle[0], modele_.validation_cle[1]);
    default:
      return sw(0x6D, 0x00);
  }
}

}  // namespace cardsim
