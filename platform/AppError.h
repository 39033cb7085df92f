#pragma once

#include <QString>
#include <exception>
#include <string>

// Errors that end the running handler. The handler boundary (RunHandler in
// common/Commonu.h) catches them and shows their message through the
// application's default error display; work already committed stays.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A statement or connection failure of the invoice database layer.
class DbError : public AppError {
public:
    using AppError::AppError;
};

// Text that does not convert to the number or date it must be.
class ConversionError : public AppError {
public:
    using AppError::AppError;
};
